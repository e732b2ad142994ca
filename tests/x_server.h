// A private X server (Xvfb) for the tests that need a real one: on a
// display number of its own, so that tests running at once never share
// one, and ready once it admits a client.
#pragma once

#include <string>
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

private:
    void Start(const std::string& authority, int number);
    bool Admits() const;

    std::vector<std::string> screens_;
    std::string cookie_;
    int pid_ = -1;
    std::string display_;
    std::string heldLock_;  // the lock file that keeps a stopped server's number
};

// A socket of the test's own bound where the X library looks first for
// display :number, in the abstract namespace under the name of
// /tmp/.X11-unix/X<number>, at a number far above the servers' and whose
// file does not exist, so that it leaves no file behind. Sets number.
int BindFreeXSocket(int& number);
