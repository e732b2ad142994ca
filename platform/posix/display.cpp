// Whether a display can be reached, decided before Qt is started: Qt ends
// the program when the display it was given does not answer or refuses it,
// and a session over ssh or a script often carries a DISPLAY whose server is
// long gone, or whose cookie is stale (after su, say). So the display is
// asked the way Qt would ask it, up to the server's first answer, with a
// bound on the time a silent one may take.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/posix/desktop.h"

namespace {

using Clock = std::chrono::steady_clock;

// The whole question, from the connection to the server's answer; ssh's
// forwarding of a distant display takes a good part of a second.
constexpr auto kAnswerTimeout = std::chrono::milliseconds(3000);

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// A socket of the display's, connected by the deadline. A local socket
// whose queue is full answers EAGAIN where the X library's blocking connect
// would wait its turn, so that is waited for too.
class Connection {
public:
    Connection(int fd, const sockaddr* address, socklen_t length, Clock::time_point deadline) : fd_(fd) {
        if (fd_ < 0) return;
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
        connected_ = connect(fd_, address, length) == 0;
        while (!connected_ && errno == EAGAIN && MillisecondsLeft(deadline) > 0) {
            usleep(10000);
            connected_ = connect(fd_, address, length) == 0;
        }
        error_ = connected_ ? 0 : errno;
        if (!connected_ && errno == EINPROGRESS) {
            pollfd wait{fd_, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            connected_ = poll(&wait, 1, MillisecondsLeft(deadline)) == 1 &&
                         getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
            error_ = connected_ ? 0 : error ? error : ETIMEDOUT;
        }
    }
    ~Connection() {
        if (fd_ >= 0) close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Connected() const { return connected_; }
    // Why it isn't connected.
    int Error() const { return error_; }
    int Fd() const { return fd_; }

    bool Send(const std::string& bytes, Clock::time_point deadline) const {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t put = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (put > 0) {
                done += std::size_t(put);
            } else if (put < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd wait{fd_, POLLOUT, 0};
                if (poll(&wait, 1, MillisecondsLeft(deadline)) <= 0) return false;
            } else {
                return false;
            }
        }
        return true;
    }

    // Exactly size bytes, or false when the server closes, fails or is
    // silent until the deadline.
    bool Receive(void* buffer, std::size_t size, Clock::time_point deadline) const {
        for (std::size_t done = 0; done < size;) {
            const ssize_t got = recv(fd_, static_cast<char*>(buffer) + done, size - done, 0);
            if (got > 0) {
                done += std::size_t(got);
            } else if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd wait{fd_, POLLIN, 0};
                if (poll(&wait, 1, MillisecondsLeft(deadline)) <= 0) return false;
            } else {
                return false;
            }
        }
        return true;
    }

private:
    int fd_;
    bool connected_ = false;
    int error_ = EBADF;
};

// ---- X ------------------------------------------------------------------

// Address families of the authority file, as X numbers them.
constexpr unsigned kFamilyInternet = 0, kFamilyInternet6 = 6, kFamilyLocal = 256, kFamilyWild = 65535;
const char kCookieName[] = "MIT-MAGIC-COOKIE-1";

struct Cookie {
    std::string name, data;
};

std::string AuthorityFile() {
    const std::string named = Variable("XAUTHORITY");
    if (!named.empty()) return named;
    const std::string home = Variable("HOME");
    return home.empty() ? "" : home + "/.Xauthority";
}

// The cookie the authority file holds for the display's address and
// number, as the X library picks it: the first entry for that family and
// address, or for any address, and that number or any. No cookie at all
// is also an answer: a server may admit clients by other means.
Cookie FindCookie(unsigned family, const std::string& address, const std::string& number) {
    std::ifstream in(AuthorityFile(), std::ios::binary);
    const auto field = [&in](std::string& text) {
        unsigned char size[2];
        if (!in.read(reinterpret_cast<char*>(size), 2)) return false;
        text.resize(std::size_t(size[0]) << 8 | size[1]);
        return bool(in.read(text.data(), std::streamsize(text.size())));
    };
    for (;;) {
        std::string familyBytes(2, '\0'), entryAddress, entryNumber, name, data;
        if (!in.read(familyBytes.data(), 2) || !field(entryAddress) || !field(entryNumber) || !field(name) ||
            !field(data))
            return {};
        const unsigned entryFamily = unsigned(std::uint8_t(familyBytes[0])) << 8 | std::uint8_t(familyBytes[1]);
        const bool addressMatches =
            entryFamily == kFamilyWild || (entryFamily == family && entryAddress == address);
        const bool numberMatches = entryNumber.empty() || entryNumber == number;
        if (addressMatches && numberMatches && name == kCookieName) return {name, data};
    }
}

std::string LocalHostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

// How the authority file names the server at the other end of fd: a local
// one by this host's name, a distant one by its address.
Cookie CookieFor(int fd, const std::string& number) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
        if (peer.ss_family == AF_INET) {
            const auto& in4 = reinterpret_cast<const sockaddr_in&>(peer);
            if (ntohl(in4.sin_addr.s_addr) != INADDR_LOOPBACK)
                return FindCookie(kFamilyInternet, std::string(reinterpret_cast<const char*>(&in4.sin_addr), 4),
                                  number);
        } else if (peer.ss_family == AF_INET6) {
            const auto& in6 = reinterpret_cast<const sockaddr_in6&>(peer);
            if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) {
                const char* in4 = reinterpret_cast<const char*>(&in6.sin6_addr) + 12;
                if (std::memcmp(in4, "\x7f\x00\x00\x01", 4) != 0)
                    return FindCookie(kFamilyInternet, std::string(in4, 4), number);
            } else if (!IN6_IS_ADDR_LOOPBACK(&in6.sin6_addr)) {
                return FindCookie(kFamilyInternet6, std::string(reinterpret_cast<const char*>(&in6.sin6_addr), 16),
                                  number);
            }
        }
    }
    return FindCookie(kFamilyLocal, LocalHostName(), number);
}

std::string Card16(unsigned value) { return {char(value >> 8 & 0xFF), char(value & 0xFF)}; }

std::string Padded(std::string text) {
    text.resize((text.size() + 3) / 4 * 4, '\0');
    return text;
}

// The connection setup of the X protocol, up to the server's answer: the
// server admits the client (1), refuses it (0) or wants more proof (2),
// which is a refusal too, since the X library would have none to give.
bool XServerAdmits(const Connection& connection, const std::string& number, Clock::time_point deadline) {
    const Cookie cookie = CookieFor(connection.Fd(), number);
    // 'B': the numbers that follow are sent most significant byte first.
    const std::string request = std::string("B\0", 2) + Card16(11) + Card16(0) + Card16(unsigned(cookie.name.size())) +
                                Card16(unsigned(cookie.data.size())) + Card16(0) + Padded(cookie.name) +
                                Padded(cookie.data);
    unsigned char answer[8];
    if (!connection.Send(request, deadline) || !connection.Receive(answer, sizeof answer, deadline)) return false;
    return answer[0] == 1;
}

bool XAt(const sockaddr* address, socklen_t length, int family, const std::string& number,
         Clock::time_point deadline, bool& connected) {
    const Connection connection(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0), address, length, deadline);
    connected = connection.Connected();
    return connected && XServerAdmits(connection, number, deadline);
}

enum class Local { Admits, Refuses, Unreached };

Local LocalXAt(const std::string& path, bool abstract, const std::string& number, Clock::time_point deadline,
               int& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    error = ENAMETOOLONG;
    if (path.size() + offset >= sizeof address.sun_path) return Local::Unreached;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size());
    const Connection connection(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0), reinterpret_cast<sockaddr*>(&address),
                                length, deadline);
    error = connection.Error();
    if (!connection.Connected()) return Local::Unreached;
    return XServerAdmits(connection, number, deadline) ? Local::Admits : Local::Refuses;
}

// A local server's socket, where the X library (and so Qt) connects: first
// in the abstract namespace under the socket file's name, then the file,
// but the file only when no one listens under the abstract name. Asking in
// another order could ask another server than the one Qt is given when the
// two differ (servers starting at once, a private /tmp), and admit a
// display on which Qt then ends the program.
Local LocalXAdmits(const std::string& path, const std::string& number, Clock::time_point deadline) {
    int error = 0;
    const Local abstract = LocalXAt(path, true, number, deadline, error);
    if (abstract != Local::Unreached) return abstract;
    if (error != ENOENT && error != ECONNREFUSED) return Local::Refuses;
    return LocalXAt(path, false, number, deadline, error);
}

bool NetworkXAdmits(const std::string& host, const std::string& number, Clock::time_point deadline) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(6000 + std::stoi(number)).c_str(), &hints, &found) != 0)
        return false;
    bool admitted = false, connected = false;
    for (addrinfo* at = found; at && !admitted && !connected; at = at->ai_next)
        admitted = XAt(at->ai_addr, at->ai_addrlen, at->ai_family, number, deadline, connected);
    freeaddrinfo(found);
    return admitted;
}

// DISPLAY is [protocol/][host]:number[.screen], or a socket's path and
// :number. No host (or "unix") means the local socket of display number.
bool XDisplayAdmits(std::string display) {
    if (display.empty()) return false;
    const auto deadline = Clock::now() + kAnswerTimeout;
    if (display[0] == '/') {
        const std::size_t colon = display.rfind(':');
        const std::string number = colon == std::string::npos ? "0" : display.substr(colon + 1);
        return LocalXAdmits(display.substr(0, colon), number.substr(0, number.find('.')), deadline) == Local::Admits;
    }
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
    const long value = std::strtol(display.c_str() + colon + 1, &end, 10);
    if (end == display.c_str() + colon + 1 || value < 0 || value > 60000 || (*end && *end != '.')) return false;
    const std::string number = std::to_string(value);
    // As the X library reads it: a host other than "unix" is reached over
    // TCP, unless the protocol is "unix"; anything else is the local socket
    // of that number, and ":number" with no local socket to connect to is
    // tried over TCP on this host. A protocol the library doesn't know
    // reaches nothing.
    if (protocol == "unix" || host.empty() || host == "unix") {
        if (!protocol.empty() && protocol != "unix") return false;
        const Local local = LocalXAdmits("/tmp/.X11-unix/X" + number, number, deadline);
        if (local != Local::Unreached || !protocol.empty() || !host.empty()) return local == Local::Admits;
        return NetworkXAdmits("localhost", number, deadline);
    }
    if (!protocol.empty() && protocol != "tcp" && protocol != "inet" && protocol != "inet6") return false;
    return NetworkXAdmits(host, number, deadline);
}

// ---- Wayland ------------------------------------------------------------

// The compositor's socket, where the Wayland library looks for it.
std::string WaylandSocket() {
    const std::string name = Variable("WAYLAND_DISPLAY");
    if (name.empty()) return "";
    if (name[0] == '/') return name;
    const std::string runtime = Variable("XDG_RUNTIME_DIR");
    return runtime.empty() ? "" : runtime + "/" + name;
}

// One round trip, as the Wayland library's first: wl_display.sync, then
// the callback's done event, before the compositor's error or silence.
bool WaylandAnswers() {
    const std::string path = WaylandSocket();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    const auto deadline = Clock::now() + kAnswerTimeout;
    const Connection connection(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0), reinterpret_cast<sockaddr*>(&address),
                                socklen_t(sizeof address), deadline);
    if (!connection.Connected()) return false;
    // Words in the machine's own order: object 1 (the display), size 12 and
    // request 0 (sync), the new callback's id 2.
    const std::uint32_t sync[3] = {1, 12u << 16 | 0, 2};
    if (!connection.Send(std::string(reinterpret_cast<const char*>(sync), sizeof sync), deadline)) return false;
    for (;;) {
        std::uint32_t header[2];
        if (!connection.Receive(header, sizeof header, deadline)) return false;
        const std::uint32_t object = header[0], size = header[1] >> 16, event = header[1] & 0xFFFF;
        if (size < 8 || size > 4096) return false;
        if (object == 2 && event == 0) return true;   // wl_callback.done
        if (object == 1 && event == 0) return false;  // wl_display.error
        char rest[4096];
        if (!connection.Receive(rest, size - 8, deadline)) return false;
    }
}

// ---- Qt's platforms -----------------------------------------------------

// The desktop tests' robot, when it is preloaded into the program, lets the
// offscreen platform stand for a display; nothing a user's environment
// holds by accident can.
bool RobotPreloaded() { return dlsym(RTLD_DEFAULT, ORV_ROBOT_SYMBOL) != nullptr; }

// Whether Qt's platform name (without its ":options") has a display here.
bool PlatformReachable(const std::string& name) {
    if (name == "xcb") return XDisplayAdmits(Variable("DISPLAY"));
    if (name.compare(0, 7, "wayland") == 0) return WaylandAnswers();
    // Platforms that show no window to a person: a box there would wait
    // for an answer forever (CI jobs often set offscreen for all).
    if (name == "offscreen" || name == "minimal") return RobotPreloaded();
    return !name.empty();  // vnc, the frame buffer: no display to ask
}

}  // namespace

std::string DesktopPlatform() {
    const std::string chosen = Variable("QT_QPA_PLATFORM");
    if (!chosen.empty()) {
        // An explicit choice is taken, less the names that can't run here,
        // so that Qt never falls back onto one of them.
        std::string reachable;
        for (std::size_t start = 0; start <= chosen.size();) {
            std::size_t end = chosen.find(';', start);
            if (end == std::string::npos) end = chosen.size();
            const std::string entry = chosen.substr(start, end - start);
            if (PlatformReachable(entry.substr(0, entry.find(':'))))
                reachable += (reachable.empty() ? "" : ";") + entry;
            start = end + 1;
        }
        return reachable;
    }
    const bool x = XDisplayAdmits(Variable("DISPLAY"));
    if (WaylandAnswers()) return x ? "wayland;xcb" : "wayland";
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
