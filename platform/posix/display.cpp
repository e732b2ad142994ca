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

// The whole question, every display it names included, from the first
// connection to the last answer; ssh's forwarding of a distant display
// takes a good part of a second.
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

// The connection setup of the X protocol, up to the end of the server's
// answer: the server admits the client (1), refuses it (0) or wants more
// proof (2), which is a refusal too, since the X library would have none
// to give. An admission counts once the whole setup has come (the X
// library waits for all of it) and it holds the screen asked for.
bool XServerAdmits(const Connection& connection, const std::string& number, unsigned long screen,
                   Clock::time_point deadline) {
    const Cookie cookie = CookieFor(connection.Fd(), number);
    // 'B': the numbers that follow are sent most significant byte first.
    const std::string request = std::string("B\0", 2) + Card16(11) + Card16(0) + Card16(unsigned(cookie.name.size())) +
                                Card16(unsigned(cookie.data.size())) + Card16(0) + Padded(cookie.name) +
                                Padded(cookie.data);
    unsigned char answer[8];
    if (!connection.Send(request, deadline) || !connection.Receive(answer, sizeof answer, deadline) ||
        answer[0] != 1)
        return false;
    // The rest of the setup, in 4-byte units: release, resource ids, motion
    // buffer (16 bytes), the vendor's length and the longest request (4),
    // then the number of screens.
    std::string setup(std::size_t(answer[6] << 8 | answer[7]) * 4, '\0');
    constexpr std::size_t kScreens = 20;
    return setup.size() > kScreens && connection.Receive(setup.data(), setup.size(), deadline) &&
           screen < std::uint8_t(setup[kScreens]);
}

bool XAt(const sockaddr* address, socklen_t length, int family, const std::string& number, unsigned long screen,
         Clock::time_point deadline, bool& connected) {
    const Connection connection(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0), address, length, deadline);
    connected = connection.Connected();
    return connected && XServerAdmits(connection, number, screen, deadline);
}

enum class Local { Admits, Refuses, Unreached };

Local LocalXAt(const std::string& path, bool abstract, const std::string& number, unsigned long screen,
               Clock::time_point deadline, int& error) {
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
    return XServerAdmits(connection, number, screen, deadline) ? Local::Admits : Local::Refuses;
}

// A local server's socket, where the X library (and so Qt) connects: first
// in the abstract namespace under the socket file's name, then the file,
// but the file only when no one listens under the abstract name. Asking in
// another order could ask another server than the one Qt is given when the
// two differ (servers starting at once, a private /tmp), and admit a
// display on which Qt then ends the program.
Local LocalXAdmits(const std::string& path, const std::string& number, unsigned long screen,
                   Clock::time_point deadline) {
    int error = 0;
    const Local abstract = LocalXAt(path, true, number, screen, deadline, error);
    if (abstract != Local::Unreached) return abstract;
    if (error != ENOENT && error != ECONNREFUSED) return Local::Refuses;
    return LocalXAt(path, false, number, screen, deadline, error);
}

// A server over TCP, at port 6000 + number; a host in brackets is an IPv6
// address, as the X library takes it.
bool NetworkXAdmits(std::string host, const std::string& number, unsigned long screen,
                    Clock::time_point deadline) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        hints.ai_flags |= AI_NUMERICHOST;
        hints.ai_family = AF_INET6;
    }
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(6000 + std::stoul(number)).c_str(), &hints, &found) != 0)
        return false;
    bool admitted = false, connected = false;
    for (addrinfo* at = found; at && !admitted && !connected; at = at->ai_next)
        admitted = XAt(at->ai_addr, at->ai_addrlen, at->ai_family, number, screen, deadline, connected);
    freeaddrinfo(found);
    return admitted;
}

// Decimal digits, at least one, and nothing else.
bool Digits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// DISPLAY as the X library reads it: [protocol/][host]:number[.screen],
// the protocol being all before the last '/'. No host, or "unix" as the
// host or the protocol, means the local socket of display number; any
// other host is reached over TCP, and only the protocols tcp, inet and
// inet6 reach it. Anything else the library can't connect to, and Qt
// would end the program: a socket's path in place of the host, say, or a
// screen field that is no number. Numbers past what TCP's ports can carry
// are refused too, though a local socket might have them.
bool XDisplayAdmits(const std::string& display, Clock::time_point deadline) {
    const std::size_t slash = display.rfind('/');
    const bool hasProtocol = slash != std::string::npos;
    const std::string protocol = hasProtocol ? display.substr(0, slash) : "";
    const std::string rest = hasProtocol ? display.substr(slash + 1) : display;
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos) return false;
    const std::string host = rest.substr(0, colon), field = rest.substr(colon + 1);
    const std::size_t dot = field.find('.');
    const std::string numberText = field.substr(0, dot),
                      screenText = dot == std::string::npos ? "0" : field.substr(dot + 1);
    if (!Digits(numberText) || !Digits(screenText) || numberText.size() > 5 || screenText.size() > 3) return false;
    const unsigned long value = std::stoul(numberText), screen = std::stoul(screenText);
    if (value > 65535 - 6000) return false;
    const std::string number = std::to_string(value);
    if ((!hasProtocol || protocol != "unix") && !host.empty() && host != "unix") {
        if (hasProtocol && protocol != "tcp" && protocol != "inet" && protocol != "inet6") return false;
        return NetworkXAdmits(host, number, screen, deadline);
    }
    // ":number" with no local socket to connect to is tried over TCP on
    // this host, as the X library does.
    if (hasProtocol && protocol != "unix") return false;
    const Local local = LocalXAdmits("/tmp/.X11-unix/X" + number, number, screen, deadline);
    if (local != Local::Unreached || hasProtocol || !host.empty()) return local == Local::Admits;
    return NetworkXAdmits("localhost", number, screen, deadline);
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
bool WaylandAnswers(Clock::time_point deadline) {
    const std::string path = WaylandSocket();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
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
// Only X and Wayland can be asked before Qt starts; on any other platform
// (vnc, the frame buffer, EGL on the bare screen) Qt ends the program, or
// waits for a client forever, when what it needs isn't there, so those
// count as no display.
bool PlatformReachable(const std::string& name, Clock::time_point deadline) {
    if (name == "xcb") return XDisplayAdmits(Variable("DISPLAY"), deadline);
    if (name.compare(0, 7, "wayland") == 0) return WaylandAnswers(deadline);
    // Platforms that show no window to a person: a box there would wait
    // for an answer forever (CI jobs often set offscreen for all).
    if (name == "offscreen" || name == "minimal") return RobotPreloaded();
    return false;
}

}  // namespace

std::string DesktopPlatform() {
    const auto deadline = Clock::now() + kAnswerTimeout;
    const std::string chosen = Variable("QT_QPA_PLATFORM");
    if (!chosen.empty()) {
        // An explicit choice is taken, less the names that can't run here,
        // so that Qt never falls back onto one of them.
        std::string reachable;
        for (std::size_t start = 0; start <= chosen.size();) {
            std::size_t end = chosen.find(';', start);
            if (end == std::string::npos) end = chosen.size();
            const std::string entry = chosen.substr(start, end - start);
            if (PlatformReachable(entry.substr(0, entry.find(':')), deadline))
                reachable += (reachable.empty() ? "" : ";") + entry;
            start = end + 1;
        }
        return reachable;
    }
    // Wayland first, as it is the one taken when both admit: a stale
    // DISPLAY that never answers must not spend its time.
    const bool wayland = WaylandAnswers(deadline), x = XDisplayAdmits(Variable("DISPLAY"), deadline);
    if (wayland) return x ? "wayland;xcb" : "wayland";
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
