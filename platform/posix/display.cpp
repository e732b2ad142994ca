// Whether a display can be reached, decided before Qt is started: Qt ends
// the program when the display it was given does not answer, and a session
// over ssh or a script often carries a DISPLAY whose server is long gone.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/desktop.h"

namespace {

constexpr int kAnswerTimeoutMs = 1000;

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Connects fd to address, waiting at most kAnswerTimeoutMs.
bool Connects(int fd, const sockaddr* address, socklen_t length) {
    if (fd < 0) return false;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    bool answered = connect(fd, address, length) == 0;
    // A local listener whose queue is full is there, only busy.
    if (!answered && errno == EAGAIN && address->sa_family == AF_UNIX) answered = true;
    if (!answered && errno == EINPROGRESS) {
        pollfd wait{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        answered = poll(&wait, 1, kAnswerTimeoutMs) == 1 &&
                   getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    close(fd);
    return answered;
}

// A local server's socket, by its file name or, as X servers also listen,
// in the abstract namespace under the same name.
bool LocalAnswers(const std::string& path) {
    for (const bool abstract : {false, true}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;
        if (path.size() + offset >= sizeof address.sun_path) return false;
        std::memcpy(address.sun_path + offset, path.data(), path.size());
        const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size());
        if (Connects(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0), reinterpret_cast<sockaddr*>(&address), length))
            return true;
    }
    return false;
}

bool NetworkAnswers(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    bool answered = false;
    for (addrinfo* at = found; at && !answered; at = at->ai_next)
        answered = Connects(socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol), at->ai_addr,
                            at->ai_addrlen);
    freeaddrinfo(found);
    return answered;
}

// DISPLAY is [protocol/][host]:number[.screen], or a socket's path and
// :number. No host (or "unix") means the local socket of display number.
bool XDisplayAnswers(std::string display) {
    if (display.empty()) return false;
    if (display[0] == '/') return LocalAnswers(display.substr(0, display.rfind(':')));
    std::string protocol;
    const std::size_t slash = display.find('/');
    if (slash != std::string::npos) {
        protocol = display.substr(0, slash);
        display.erase(0, slash + 1);
    }
    const std::size_t colon = display.rfind(':');
    if (colon == std::string::npos || (colon > 0 && display[colon - 1] == ':')) return false;
    const std::string host = display.substr(0, colon);
    char* end = nullptr;
    const long number = std::strtol(display.c_str() + colon + 1, &end, 10);
    if (end == display.c_str() + colon + 1 || number < 0 || number > 60000 || (*end && *end != '.')) return false;
    if (protocol == "unix" || (protocol.empty() && (host.empty() || host == "unix")))
        return LocalAnswers("/tmp/.X11-unix/X" + std::to_string(number));
    return NetworkAnswers(host.empty() ? "localhost" : host, 6000 + int(number));
}

bool WaylandReachable() { return !Variable("WAYLAND_DISPLAY").empty(); }

// Whether Qt's platform name (without its ":options") has a display here.
bool PlatformReachable(const std::string& name) {
    if (name == "xcb") return XDisplayAnswers(Variable("DISPLAY"));
    if (name.compare(0, 7, "wayland") == 0) return WaylandReachable();
    return !name.empty();  // offscreen, vnc, the frame buffer: no display to ask
}

}  // namespace

std::string DesktopPlatform() {
    const std::string chosen = Variable("QT_QPA_PLATFORM");
    if (!chosen.empty()) {
        // An explicit choice is taken as it is, if any of its names can run.
        for (std::size_t start = 0; start <= chosen.size();) {
            std::size_t end = chosen.find(';', start);
            if (end == std::string::npos) end = chosen.size();
            const std::string entry = chosen.substr(start, end - start);
            if (PlatformReachable(entry.substr(0, entry.find(':')))) return chosen;
            start = end + 1;
        }
        return "";
    }
    const bool x = XDisplayAnswers(Variable("DISPLAY"));
    if (WaylandReachable()) return x ? "wayland;xcb" : "wayland";
    return x ? "xcb" : "";
}

std::vector<std::string> DesktopModulePaths() {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return {};
    std::string folder(self, std::size_t(length));
    folder.erase(folder.rfind('/') + 1);
    return {folder + ORV_DESKTOP_MODULE, folder + ORV_MODULE_FROM_PROGRAM ORV_DESKTOP_MODULE};
}
