#include "tests/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstring>
#include <cstdio>

#include "tests/process.h"
#include "tests/scratch.h"

XServer::XServer(std::vector<std::string> screens, std::string cookie)
    : screens_(std::move(screens)), cookie_(std::move(cookie)) {
    Scratch keys;
    if (!cookie_.empty()) WriteXAuthority(keys.Path("server"), {{65535, "", "", cookie_}});
    // Many X servers started at once can trip over each other: one may end,
    // or lose its socket to another that took its number for a moment.
    for (int attempt = 0; attempt < 3 && display_.empty(); ++attempt) {
        Start(cookie_.empty() ? "" : keys.Path("server"));
        if (!Admits()) {
            Stop();
            display_.clear();
        }
    }
}

XServer::~XServer() { Stop(); }

void XServer::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

bool XServer::Alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

// Xvfb says its number on the pipe once it listens.
void XServer::Start(const std::string& authority) {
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
        std::vector<std::string> words = {"Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-noreset"};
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
    char number[16] = {};
    if (pid_ > 0 && poll(&wait, 1, 10000) == 1 && read(ends[0], number, sizeof number - 1) > 0)
        display_ = ":" + std::string(number, std::strcspn(number, "\n"));
    close(ends[0]);
}

// A client with the server's cookie is admitted, on the server's own socket.
bool XServer::Admits() const {
    if (display_.empty() || !Alive()) return false;
    static char name[] = "MIT-MAGIC-COOKIE-1";
    std::string cookie = cookie_;
    xcb_auth_info_t auth{int(sizeof name - 1), name, int(cookie.size()), cookie.data()};
    xcb_connection_t* connection =
        xcb_connect_to_display_with_auth_info(display_.c_str(), cookie.empty() ? nullptr : &auth, nullptr);
    const bool admitted = !xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    return admitted;
}
