#include "tests/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tests/process.h"
#include "tests/scratch.h"

XServer::XServer(std::vector<std::string> screens, std::string cookie)
    : screens_(std::move(screens)), cookie_(std::move(cookie)) {
    Scratch keys;
    if (!cookie_.empty()) WriteXAuthority(keys.Path("server"), {{65535, "", "", cookie_}});
    // Each server gets a number of its own, the numbers of one test process
    // following each other from a start of its own, rather than the lowest
    // free one that Xvfb would pick: a server that looks for a free number
    // listens for a moment on each it tries before it finds its lock taken,
    // and would answer a test that asks a display it believes gone. A number
    // taken all the same (the server ends, the pipe says nothing) is passed.
    static int next = 1000 + int(getpid() % 5000) * 10;
    for (int attempt = 0; attempt < 3 && display_.empty(); ++attempt) {
        Start(cookie_.empty() ? "" : keys.Path("server"), next++);
        if (!Admits()) {
            Stop();
            display_.clear();
        }
    }
}

XServer::~XServer() {
    Stop();
    if (!heldLock_.empty()) unlink(heldLock_.c_str());
}

void XServer::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    if (display_.empty()) return;
    // An X server takes no number whose lock file names a living process:
    // this one. Should another server have taken the number in the moment
    // between, the display is not gone, and the test sees that it lost it.
    const std::string lock = "/tmp/.X" + Number() + "-lock";
    const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
    if (fd < 0) return;
    char pid[16];
    const int length = std::snprintf(pid, sizeof pid, "%10d\n", int(getpid()));
    const bool written = write(fd, pid, length) == length;
    close(fd);
    if (written) heldLock_ = lock;
    else unlink(lock.c_str());
}

bool XServer::NumberHeld() const { return !heldLock_.empty(); }

bool XServer::Alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

// Xvfb says its number on the pipe once it listens; one that can't have the
// number ends, and the pipe says nothing.
void XServer::Start(const std::string& authority, int number) {
    int ends[2];
    if (access("/usr/bin/Xvfb", X_OK) != 0 || pipe(ends) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        close(ends[0]);
        const int none = open("/dev/null", O_WRONLY);
        dup2(none, 1);
        dup2(none, 2);
        const std::string fd = std::to_string(ends[1]);
        // No reset when the last client leaves: the server would read its cookies
        // again, from a file that is gone by then.
        std::vector<std::string> words = {"Xvfb", ":" + std::to_string(number), "-displayfd", fd,
                                          "-nolisten", "tcp", "-noreset"};
        for (std::size_t i = 0; i < screens_.size(); ++i)
            words.insert(words.end(), {"-screen", std::to_string(i), screens_[i]});
        if (!authority.empty()) words.insert(words.end(), {"-auth", authority});
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        execv("/usr/bin/Xvfb", argv.data());
        _exit(127);
    }
    close(ends[1]);
    pollfd wait{ends[0], POLLIN, 0};
    char told[16] = {};
    if (pid_ > 0 && poll(&wait, 1, 10000) == 1 && read(ends[0], told, sizeof told - 1) > 0)
        display_ = ":" + std::string(told, std::strcspn(told, "\n"));
    close(ends[0]);
}

// A client with the server's cookie is admitted, on the server's own socket.
xcb_connection_t* XServer::Connect() const {
    if (display_.empty()) return nullptr;
    static char name[] = "MIT-MAGIC-COOKIE-1";
    std::string cookie = cookie_;
    xcb_auth_info_t auth{int(sizeof name - 1), name, int(cookie.size()), cookie.data()};
    xcb_connection_t* connection =
        xcb_connect_to_display_with_auth_info(display_.c_str(), cookie.empty() ? nullptr : &auth, nullptr);
    if (!xcb_connection_has_error(connection)) return connection;
    xcb_disconnect(connection);
    return nullptr;
}

bool XServer::Admits() const {
    if (!Alive()) return false;
    xcb_connection_t* connection = Connect();
    if (connection) xcb_disconnect(connection);
    return connection != nullptr;
}

ServerWatch::ServerWatch(const XServer& server) {
    xcb_connection_t* connection = server.Connect();
    const std::string socket = "/tmp/.X11-unix/X" + server.Number();
    thread_ = std::thread([this, connection, socket] {
        // Once more after Lost() is asked: a run that fails because its
        // server went may end before the next look would have come.
        for (bool last = false; !last; usleep(20000)) {
            last = stop_;
            bool answers = connection && !xcb_connection_has_error(connection);
            if (answers) {
                std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
                answers = !xcb_connection_has_error(connection);
            }
            std::error_code unseen;  // never an exception here: it would end the whole test program
            if (!answers || !std::filesystem::exists(socket, unseen)) lost_ = true;
            last = last || lost_;
        }
        if (connection) xcb_disconnect(connection);
    });
}

ServerWatch::~ServerWatch() { Lost(); }

bool ServerWatch::Lost() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return lost_;
}

int BindFreeXSocket(int& number) {
    for (number = 20000 + int(getpid() % 20000);; ++number) {
        const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
        if (std::filesystem::exists(std::filesystem::symlink_status(name))) continue;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address),
                 socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size())) == 0)
            return fd;
        close(fd);
    }
}
