// A private X server (Xvfb) for the tests that need a real one: on a
// display number of its own, so that tests running at once never share
// one, and ready once it admits a client.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

class XServer {
public:
    // screens as Xvfb takes them ("640x480x24"); with a cookie, the server
    // admits only clients that bring it (MIT-MAGIC-COOKIE-1).
    explicit XServer(std::vector<std::string> screens = {"640x480x24"}, std::string cookie = "");
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Ends the server but keeps its number: other tests' servers, started at
    // once, take the lowest free number, and a test that asks the gone
    // display must not reach one of theirs. The number is given back when
    // the object goes.
    void Stop();
    // ":number"; empty when Xvfb is not installed or would not start.
    const std::string& Display() const { return display_; }
    std::string Number() const { return display_.empty() ? "" : display_.substr(1); }
    bool Alive() const;
    // After Stop: no server can take the number until the object goes.
    bool NumberHeld() const;

    // A connection of the test's own to the server, with its cookie (null
    // when the server does not admit it); the caller disconnects it.
    struct xcb_connection_t* Connect() const;

private:
    void Start(const std::string& authority, int number);
    bool Admits() const;

    std::vector<std::string> screens_;
    std::string cookie_;
    int pid_ = -1;
    std::string display_;
    std::string heldLock_;  // the lock file that keeps a stopped server's number
};

// Whether a server was lost while a run went on: many X servers started at
// once can trip over each other, one may end, or lose its socket to another
// that took its number for a moment. From its making until Lost() is asked,
// and once more then, the watch asks the server a round trip on a
// connection of its own every 20 ms and looks for its socket; a test asks
// Lost() as soon as the run ends, so that a failure seen while the server
// lived stays a failure.
class ServerWatch {
public:
    explicit ServerWatch(const XServer& server);
    ~ServerWatch();
    ServerWatch(const ServerWatch&) = delete;
    ServerWatch& operator=(const ServerWatch&) = delete;
    // Ends the watch; whether the server stopped answering, or its socket
    // went, while it watched.
    bool Lost();

private:
    std::atomic<bool> stop_{false}, lost_{false};
    std::thread thread_;
};

// A socket of the test's own bound where the X library looks first for
// display :number, in the abstract namespace under the name of
// /tmp/.X11-unix/X<number>, at a number far above the servers' and whose
// file does not exist, so that it leaves no file behind. Sets number.
int BindFreeXSocket(int& number);
