// How the Linux layer chooses between the terminal and the desktop: only
// the display variables count, a display must answer the program, as the
// libraries of Qt's platforms ask it, within a bounded time, and the program
// never links Qt, X or Wayland libraries, nor loads them without a display.
//
// The X servers that admit are real ones (Xvfb); the servers of the test's
// own do only what no real one can be made to do: stay silent, hang up, want
// more proof, or be gone.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>
#include <utility>

#include "platform/posix/desktop.h"
#include "tests/expected.h"
#include "tests/process.h"
#include "tests/scratch.h"
#include "tests/x_server.h"

namespace fs = std::filesystem;

namespace {

const std::string kOrv = ORV_PROGRAM;
using Clock = std::chrono::steady_clock;

std::string Command(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

// Every platform has its plugin here, so that the choice is the displays'
// alone (the module asks Qt which plugins it has).
bool AllPlugins(const std::string&) { return true; }

// XAUTHORITY for a case: a file's path, none at all (the X library then
// reads ~/.Xauthority), or set and empty; "" is a file that doesn't exist.
const std::string kNoAuthority = "(unset)", kEmptyAuthority = "(empty)";

// Sets the display variables for one case, and restores them after.
class Display {
public:
    Display(const char* qpa, const char* wayland, const std::string& x, const std::string& authority = "",
            const std::string& runtime = "") {
        Keep("XDG_RUNTIME_DIR", runtime.empty() ? nullptr : runtime.c_str());
        Keep("QT_QPA_PLATFORM", qpa);
        Keep("WAYLAND_DISPLAY", wayland);
        Keep("WAYLAND_SOCKET", nullptr);
        Keep("DISPLAY", x.empty() ? nullptr : x.c_str());
        Keep("XAUTHORITY", authority == kNoAuthority      ? nullptr
                           : authority == kEmptyAuthority ? ""
                           : authority.empty()            ? "/nonexistent/Xauthority"
                                                          : authority.c_str());
        if (!runtime.empty()) Keep("HOME", runtime.c_str());
    }
    ~Display() {
        for (auto at = saved_.rbegin(); at != saved_.rend(); ++at)
            at->second.empty() ? unsetenv(at->first.c_str()) : setenv(at->first.c_str(), at->second.c_str() + 1, 1);
    }

private:
    void Keep(const char* name, const char* value) {
        const char* old = getenv(name);
        saved_.emplace_back(name, old ? std::string("=") + old : "");
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    std::vector<std::pair<std::string, std::string>> saved_;
};

// The folder of the X servers' socket files, as a server makes it: a fresh
// machine may have none yet.
void MakeXFolder() {
    if (mkdir("/tmp/.X11-unix", 01777) == 0) chmod("/tmp/.X11-unix", 01777);
}

// A listening socket of the test's own: at a path, where a Wayland
// compositor's is, or as X display :number, where the X library looks for
// it first, at a number nothing else here uses (BindFreeXSocket), where
// servers listen besides their file. The file may be made a link to another
// server's: two servers under one name (servers starting at once, a
// private /tmp).
class Socket {
public:
    explicit Socket(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    }
    static Socket X() { return Socket(); }
    Socket(Socket&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), number_(other.number_), linked_(std::exchange(other.linked_, false)) {}
    ~Socket() {
        if (fd_ >= 0) close(fd_);
        if (linked_) unlink(File().c_str());
    }
    int Fd() const { return fd_; }
    std::string Display() const { return ":" + std::to_string(number_); }
    std::string File() const { return "/tmp/.X11-unix/X" + std::to_string(number_); }
    // The socket file of this number, a link to server's.
    Socket& WithFileOf(const XServer& server) {
        MakeXFolder();
        linked_ = symlink(("X" + server.Number()).c_str(), File().c_str()) == 0;
        EXPECT_TRUE(linked_) << File();
        return *this;
    }

private:
    Socket() { fd_ = BindFreeXSocket(number_); }
    int fd_ = -1;
    int number_ = 0;
    bool linked_ = false;
};

// A socket that listens, as a server's does, and never answers; or, not
// listening, one whose server is gone.
class Listener {
public:
    Listener(Socket socket, bool listening) : socket_(std::move(socket)) {
        if (listening) listen(socket_.Fd(), 4);
    }
    Socket& At() { return socket_; }

private:
    Socket socket_;
};

// A display server of the test's own, which answers each connection as it
// is told: hangs up at once; as an X server, wants more proof than a
// cookie (no client has any), or admits the client and then never sends the
// rest of its setup, or passes the client's setup on to a real server and
// hangs up once the client is admitted; as a Wayland compositor, answers a
// round trip or reports an error.
enum class Answer { HangUp, Authenticate, AdmitThenSilent, AdmitThenHangUp, WaylandDone, WaylandError };

class FakeServer {
public:
    // real: the real X server's socket file, for AdmitThenHangUp.
    FakeServer(Socket socket, Answer answer, std::string real = "")
        : socket_(std::move(socket)), answer_(answer), real_(std::move(real)) {
        listen(socket_.Fd(), 8);
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakeServer() {
        stop_ = true;
        thread_.join();
    }
    Socket& At() { return socket_; }

private:
    void Serve() {
        while (!stop_) {
            pollfd wait{socket_.Fd(), POLLIN, 0};
            if (poll(&wait, 1, 20) != 1) continue;
            const int client = accept(socket_.Fd(), nullptr, nullptr);
            if (client < 0) continue;
            Answer(client);
            close(client);
        }
    }

    void Answer(int client) const {
        // The X library sends its whole request before it reads, and the
        // Wayland one its sync; an answer may go out at once. The client may
        // have given up by now, which is no fault of its.
        const auto put = [client](const void* bytes, std::size_t size) {
            send(client, bytes, size, MSG_NOSIGNAL);
        };
        // The X answers: a status, the protocol's version (11.0) and the
        // length of what follows in 4-byte units, most significant byte
        // first as the client asked ('B'), which the library takes whatever
        // the order.
        const unsigned char authenticate[8] = {2, 0, 0, 11, 0, 0, 0, 0};
        const unsigned char admit[8] = {1, 0, 0, 11, 0, 0, 0, 8};
        // Wayland, in the machine's order: done on the callback (id 2), then
        // its delete_id, as compositors send them; or an error on the
        // display (object 1, code 0, an empty message).
        const std::uint32_t done[] = {2, 12u << 16 | 0, 7, 1, 12u << 16 | 1, 2};
        const std::uint32_t error[] = {1, 24u << 16 | 0, 1, 0, 1, 0};
        switch (answer_) {
            case Answer::HangUp: return;
            case Answer::Authenticate: return put(authenticate, sizeof authenticate);
            case Answer::AdmitThenSilent: {
                put(admit, sizeof admit);
                pollfd wait{client, POLLIN, 0};
                for (char ignored[256]; poll(&wait, 1, 10000) == 1 && read(client, ignored, sizeof ignored) > 0;) {
                }
                return;
            }
            case Answer::AdmitThenHangUp: return PassOnTheSetup(client);
            case Answer::WaylandDone:
            case Answer::WaylandError: {
                char sync[12];
                pollfd wait{client, POLLIN, 0};
                if (poll(&wait, 1, 2000) != 1 || read(client, sync, sizeof sync) <= 0) return;
                if (answer_ == Answer::WaylandDone) return put(done, sizeof done);
                return put(error, sizeof error);
            }
        }
    }

    // The client's setup to the real server, and the server's whole answer
    // back: 8 bytes, the last two the length of the rest in 4-byte units,
    // in the order the client's first byte asked for ('B' most significant
    // first, 'l' least).
    void PassOnTheSetup(int client) const {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, real_.c_str(), sizeof address.sun_path - 1);
        const int server = socket(AF_UNIX, SOCK_STREAM, 0);
        char request[4096];
        pollfd wait{client, POLLIN, 0};
        const ssize_t asked = poll(&wait, 1, 2000) == 1 ? read(client, request, sizeof request) : -1;
        unsigned char answer[1 << 16];
        const auto receive = [server, &answer](std::size_t from, std::size_t size) {
            for (std::size_t got = 0; got < size;) {
                const ssize_t n = read(server, answer + from + got, size - got);
                if (n <= 0) return false;
                got += std::size_t(n);
            }
            return true;
        };
        if (asked > 0 && connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            write(server, request, std::size_t(asked)) == asked && receive(0, 8)) {
            const std::size_t units = request[0] == 'B' ? answer[6] << 8 | answer[7] : answer[7] << 8 | answer[6];
            if (8 + 4 * units <= sizeof answer && receive(8, 4 * units))
                send(client, answer, 8 + 4 * units, MSG_NOSIGNAL);
        }
        close(server);
    }

    Socket socket_;
    enum Answer answer_;
    std::string real_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// What the X library itself says of display: whether it admits this
// process and has the screen named. The forms of DISPLAY that the library
// takes differ between its releases (later ones take a socket's path).
std::string AsTheXLibrary(const std::string& display) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const bool admitted = !xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    return admitted ? "xcb" : "";
}
const std::string kAsTheXLibrary = "(as the X library)";

std::string Authority(const Scratch& scratch, const std::string& name, const std::vector<XCookie>& entries) {
    WriteXAuthority(scratch.Path(name), entries);
    return scratch.Path(name);
}

TEST(DisplayChoice, OnlyADisplayThatAnswersChoosesTheDesktop) {
    const XServer one, two({"640x480x24", "640x480x24"}), keyed({"640x480x24"}, "right"),
        eightBit({"640x480x8"}), sixteenBit({"640x480x16"});
    if (one.Display().empty() || two.Display().empty() || keyed.Display().empty() || eightBit.Display().empty() ||
        sixteenBit.Display().empty())
        GTEST_SKIP() << "no Xvfb, or it would not start";
    Scratch scratch;
    Listener silent(Socket::X(), true), gone(Socket::X(), false), silentWayland(Socket(scratch.Path("silent")), true);
    FakeServer authenticate(Socket::X(), Answer::Authenticate), hangUp(Socket::X(), Answer::HangUp),
        admitThenSilent(Socket::X(), Answer::AdmitThenSilent),
        admitThenHangUp(Socket::X(), Answer::AdmitThenHangUp, "/tmp/.X11-unix/X" + one.Number()),
        waylandDone(Socket(scratch.Path("wayland-done")), Answer::WaylandDone),
        waylandError(Socket(scratch.Path("wayland-error")), Answer::WaylandError);
    // Two servers under one name, one in each namespace: the abstract one is
    // the one Qt reaches, and the file is asked only when no one listens
    // there.
    Listener abstractGone(Socket::X(), false), abstractSilent(Socket::X(), true);
    FakeServer abstractAuthenticates(Socket::X(), Answer::Authenticate);
    abstractGone.At().WithFileOf(one);
    abstractSilent.At().WithFileOf(one);
    abstractAuthenticates.At().WithFileOf(one);

    const std::string a = one.Display(), k = keyed.Display(), number = a.substr(1), host = HostName(),
                      waylandPath = scratch.Path("wayland-done"), other = std::to_string(std::stoi(k.substr(1)) + 1);
    const std::string local = Authority(scratch, "local", {{256, host, k.substr(1), "right"}}),
                      wild = Authority(scratch, "wild", {{65535, "", "", "right"}}),
                      otherNumber = Authority(scratch, "other-number", {{256, host, other, "right"}}),
                      otherHost = Authority(scratch, "other-host", {{256, host + "x", k.substr(1), "right"}}),
                      wrong = Authority(scratch, "wrong", {{256, host, k.substr(1), "wrong"}}),
                      second = Authority(scratch, "second", {{256, host, other, "wrong"}, {256, host, k.substr(1), "right"}});
    // The home's own file holds the right cookie.
    fs::copy_file(local, scratch.Path(".Xauthority"));
    struct Case {
        const char* qpa;
        const char* wayland;
        std::string x, authority;
        std::string platform;
    } cases[] = {
        {nullptr, nullptr, "", "", ""},                                   // ssh, a script, CI
        {nullptr, nullptr, gone.At().Display(), "", ""},                  // the server is gone
        {nullptr, nullptr, "127.0.0.1:59000", "", ""},                    // nobody on that port
        {nullptr, nullptr, "nonsense", "", ""},                           //
        {nullptr, nullptr, a, "", "xcb"},                                 //
        {nullptr, nullptr, k, "", ""},                                    // no cookie
        {nullptr, nullptr, authenticate.At().Display(), "", ""},          // more proof than there is
        {nullptr, nullptr, hangUp.At().Display(), "", ""},                //
        {nullptr, nullptr, silent.At().Display(), "", ""},                // never answers: not waited for
        {nullptr, nullptr, admitThenSilent.At().Display(), "", ""},       // admits, then never ends its setup
        {nullptr, nullptr, admitThenHangUp.At().Display(), "", ""},       // admits, then hangs up (going down)
        {nullptr, nullptr, eightBit.Display(), "", ""},                   // colours Qt can't paint in
        {nullptr, nullptr, sixteenBit.Display(), "", "xcb"},              //
        {nullptr, nullptr, k, local, "xcb"},                              // this host's cookie for the display
        {nullptr, nullptr, k, wild, "xcb"},                               // a cookie for any address
        {nullptr, nullptr, k, second, "xcb"},                             // the entry for this display
        {nullptr, nullptr, k, otherNumber, ""},                           // no cookie for this display
        {nullptr, nullptr, k, otherHost, ""},                             //
        {nullptr, nullptr, k, wrong, ""},                                 // a stale one
        {nullptr, nullptr, k, kNoAuthority, "xcb"},                       // the home's file
        {nullptr, nullptr, k, kEmptyAuthority, ""},                       // an empty name is no file, not the home's
        {nullptr, nullptr, abstractGone.At().Display(), "", "xcb"},       // nobody under the abstract name
        {nullptr, nullptr, abstractSilent.At().Display(), "", ""},        // the abstract socket is silent
        {nullptr, nullptr, abstractAuthenticates.At().Display(), "", ""},  // the abstract socket refuses
        // The forms of DISPLAY, as the X library reads them.
        {nullptr, nullptr, a + ".0", "", "xcb"},                          // a screen the server has
        {nullptr, nullptr, a + ".1", "", ""},                             // one it lacks
        {nullptr, nullptr, a + ".5", "", ""},                             //
        {nullptr, nullptr, a + ".-1", "", ""},                            // no screen, though the library lets it by
        {nullptr, nullptr, a + ".4294967295", "", ""},                    // the same, once it is an int
        {nullptr, nullptr, two.Display() + ".1", "", "xcb"},              //
        {nullptr, nullptr, two.Display() + ".2", "", ""},                 //
        {nullptr, nullptr, a + ".x", "", ""},                             // no number for a screen
        {nullptr, nullptr, a + ".", "", ""},                              //
        {nullptr, nullptr, a + ".0.0", "", ""},                           //
        {nullptr, nullptr, a + "x", "", ""},                              //
        {nullptr, nullptr, ":-1", "", ""},                                //
        {nullptr, nullptr, ":", "", ""},                                  //
        {nullptr, nullptr, "unix/" + a, "", "xcb"},                       // "unix" as the protocol
        {nullptr, nullptr, "unix/elsewhere" + a, "", "xcb"},              // which leaves the host aside
        {nullptr, nullptr, "tcp/" + a, "", ""},                           // no host for TCP, no local socket for it
        {nullptr, nullptr, "/" + a, "", ""},                              // an empty protocol
        {nullptr, nullptr, "nonsense/" + a, "", ""},                      //
        {nullptr, nullptr, "nonsense/localhost" + a, "", ""},             // a protocol TCP doesn't know
        {nullptr, nullptr, "[::1" + a, "", ""},                           //
        {nullptr, nullptr, "unix" + a, "", kAsTheXLibrary},               // "unix" as the host, or a path's start
        {nullptr, nullptr, "unix" + a + ".0", "", kAsTheXLibrary},        //
        {nullptr, nullptr, "/tmp/.X11-unix/X" + number, "", kAsTheXLibrary},  // a socket's path
        {nullptr, nullptr, "/tmp/.X11-unix/X" + number + a, "", kAsTheXLibrary},  //
        {nullptr, nullptr, "unix:/tmp/.X11-unix/X" + number, "", kAsTheXLibrary},  //
        {nullptr, "wayland-done", "", "", "wayland"},                     //
        {nullptr, waylandPath.c_str(), "", "", "wayland"},                // a path of its own
        {nullptr, "wayland-done", a, "", "wayland"},                      // Qt's first when both answer
        {nullptr, "wayland-done", k, "", "wayland"},                      //
        {nullptr, "wayland-error", a, "", "xcb"},                         //
        {nullptr, "silent", "", "", ""},                                  //
        {nullptr, "missing", "", "", ""},                                 //
        {nullptr, "missing", a, "", "xcb"},                               //
        {"offscreen", nullptr, "", "", ""},                               // shows no window to anyone
        {"minimal", nullptr, a, "", ""},                                  //
        {"offscreen;xcb", nullptr, a, "", "xcb"},                         // only what can show a window
        {"xcb", nullptr, gone.At().Display(), "", ""},  // an explicit choice, but not onto a dead display
        {"xcb", nullptr, k, "", ""},                                      //
        {"xcb", nullptr, a, "", "xcb"},                                   //
        {"xcb:option", nullptr, a, "", "xcb:option"},                     //
        {"xcb;wayland", "wayland-done", a, "", "xcb"},                    // the order asked for
        {"wayland;xcb", "wayland-error", a, "", "xcb"},                   //
        {"wayland;offscreen", "wayland-done", "", "", "wayland"},         //
        {"wayland-egl", "wayland-done", "", "", "wayland-egl"},           // Qt's other Wayland platforms
        {"", nullptr, a, "", "xcb"},                                      // empty is no choice
        // Platforms orv can't ask, and names that are no platform, though
        // the start of one: no display, whatever else there is.
        {"x", nullptr, a, "", ""},                                        //
        {"xc", nullptr, a, "", ""},                                       //
        {"off", nullptr, a, "", ""},                                      //
        {"linuxfb", nullptr, a, "", ""},                                  //
        {"eglfs", nullptr, a, "", ""},                                    //
        {"vnc", nullptr, a, "", ""},                                      //
        {"vnc;xcb", nullptr, a, "", "xcb"},                               //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.qpa ? c.qpa : "-") + " " + (c.wayland ? c.wayland : "-") + " " + c.x + " " +
                     c.authority);
        const Display display(c.qpa, c.wayland, c.x, c.authority, scratch.Dir());
        EXPECT_EQ(DesktopPlatform(AllPlugins), c.platform == kAsTheXLibrary ? AsTheXLibrary(c.x) : c.platform);
    }
}

// A platform Qt has no plugin for (Wayland, without qt6-wayland) is passed
// over for the next, as Qt would pass it.
TEST(DisplayChoice, APlatformWithoutItsPluginIsPassedOver) {
    const XServer x;
    if (x.Display().empty()) GTEST_SKIP() << "no Xvfb, or it would not start";
    Scratch scratch;
    FakeServer wayland(Socket(scratch.Path("wayland-done")), Answer::WaylandDone);
    const auto noWayland = [](const std::string& name) { return name.compare(0, 7, "wayland") != 0; };
    const auto nothing = [](const std::string&) { return false; };
    const Display display(nullptr, "wayland-done", x.Display(), "", scratch.Dir());
    EXPECT_EQ(DesktopPlatform(noWayland), "xcb");
    EXPECT_EQ(DesktopPlatform(nothing), "");
}

// Silence is waited for once, whatever the number of silent displays the
// choice names, and however long a name's look-up or a cookie file would
// take: the 3 seconds hold for the whole decision. Each case but the first
// would take 6 s or more if each display had its own bound; the last never
// ends in the X library.
TEST(DisplayChoice, SilentDisplaysShareOneBoundOnTheTime) {
    const XServer keyed({"640x480x24"}, "right");
    Scratch scratch;
    Listener silent(Socket::X(), true), silentWayland(Socket(scratch.Path("silent")), true);
    FakeServer admitThenSilent(Socket::X(), Answer::AdmitThenSilent);
    struct Case {
        const char* qpa;
        const char* wayland;
        std::string x, authority;
    } cases[] = {
        {nullptr, "silent", silent.At().Display(), ""},
        {"xcb;wayland", "silent", silent.At().Display(), ""},
        {"xcb;wayland;xcb", "silent", admitThenSilent.At().Display(), ""},
        {nullptr, nullptr, keyed.Display().empty() ? ":0" : keyed.Display(), "/dev/zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.qpa ? c.qpa : "-") + " " + (c.wayland ? c.wayland : "-") + " " + c.x + " " +
                     c.authority);
        const Display display(c.qpa, c.wayland, c.x, c.authority, scratch.Dir());
        const auto start = Clock::now();
        EXPECT_EQ(DesktopPlatform(AllPlugins), "");
        const auto took = Clock::now() - start;
        EXPECT_GE(took, std::chrono::milliseconds(2900));
        EXPECT_LT(took, std::chrono::milliseconds(4500));
    }
}

// A display that answers is not kept waiting for the silent one beside it,
// even where Qt would try the silent one first: the deadline is for
// displays that never answer, not for the one that does.
TEST(DisplayChoice, AnAnsweringDisplayIsNotKeptWaitingByASilentOne) {
    const XServer x;
    if (x.Display().empty()) GTEST_SKIP() << "no Xvfb, or it would not start";
    Scratch scratch;
    Listener silent(Socket::X(), true), silentWayland(Socket(scratch.Path("silent")), true);
    FakeServer wayland(Socket(scratch.Path("wayland-done")), Answer::WaylandDone);
    struct Case {
        const char* qpa;
        const char* wayland;
        std::string x, platform;
    } cases[] = {
        {nullptr, "silent", x.Display(), "xcb"},
        {nullptr, "wayland-done", silent.At().Display(), "wayland"},
        {"xcb;wayland", "wayland-done", silent.At().Display(), "wayland"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.qpa ? c.qpa : "-") + " " + c.wayland + " " + c.x);
        const Display display(c.qpa, c.wayland, c.x, "", scratch.Dir());
        const auto start = Clock::now();
        EXPECT_EQ(DesktopPlatform(AllPlugins), c.platform);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        std::printf("%s: %lld ms\n", c.platform.c_str(), static_cast<long long>(took.count()));
        EXPECT_LT(took, std::chrono::milliseconds(2900));
    }
}

// A connection to the compositor handed down by whoever started the program
// (WAYLAND_SOCKET) is Qt's to use: asking on it would spend it, so nothing
// is sent on it, and Wayland is taken unasked.
TEST(DisplayChoice, AHandedDownWaylandConnectionIsLeftToQt) {
    Scratch scratch;
    Listener silentWayland(Socket(scratch.Path("silent")), true);
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const Display display(nullptr, "silent", "", "", scratch.Dir());
    setenv("WAYLAND_SOCKET", std::to_string(ends[0]).c_str(), 1);
    const auto start = Clock::now();
    EXPECT_EQ(DesktopPlatform(AllPlugins), "wayland");
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2900));
    char sent;
    EXPECT_EQ(recv(ends[1], &sent, 1, MSG_DONTWAIT), -1);
    close(ends[0]);
    close(ends[1]);
}

// Brings up the loopback device of a fresh network namespace.
bool LoopbackUp() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq device{};
    std::strncpy(device.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &device) == 0;
    device.ifr_flags = short(device.ifr_flags | IFF_UP);
    up = up && ioctl(fd, SIOCSIFFLAGS, &device) == 0;
    if (fd >= 0) close(fd);
    return up;
}

// A name in DISPLAY is looked up within the bound too, where the resolver
// never answers (a network that is down): the resolver is a socket of the
// test's own, in a mount and network namespace of a child's own whose
// resolv.conf names it, so the machine's own are never touched.
TEST(DisplayChoice, ASilentResolverIsWithinTheBound) {
    if (geteuid() != 0)
        GTEST_SKIP() << "a resolver of the test's own needs a mount and network namespace of its own, which needs root";
    Scratch scratch;
    scratch.Write("resolv.conf", std::string("nameserver 127.0.0.1\noptions attempts:1\n"));
    scratch.Write("nsswitch.conf", std::string("hosts: dns\n"));
    for (const std::string x : {"somehost:0", "tcp/somehost:0"}) {
        SCOPED_TRACE(x);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(ends[0]);
            int resolver = -1;
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(53);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount(scratch.Path("resolv.conf").c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0 ||
                mount(scratch.Path("nsswitch.conf").c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0 ||
                !LoopbackUp() || (resolver = socket(AF_INET, SOCK_DGRAM, 0)) < 0 ||
                bind(resolver, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                const std::string why = std::string("skip ") + std::strerror(errno);
                _exit(write(ends[1], why.data(), why.size()) > 0 ? 2 : 3);
            }
            const Display display(nullptr, nullptr, x, "", scratch.Dir());
            const auto start = Clock::now();
            const std::string platform = DesktopPlatform(AllPlugins);
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            // The look-up did reach the silent resolver.
            char query[512];
            const bool asked = recv(resolver, query, sizeof query, MSG_DONTWAIT) > 0;
            const std::string said = (platform.empty() ? "none" : platform) + " " + std::to_string(took) + " " +
                                     (asked ? "asked" : "not-asked");
            _exit(write(ends[1], said.data(), said.size()) > 0 ? 0 : 1);
        }
        close(ends[1]);
        std::string said;
        char buffer[256];
        for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) said.append(buffer, std::size_t(got));
        close(ends[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (said.rfind("skip ", 0) == 0) GTEST_SKIP() << "namespaces of the test's own could not be made: " << said;
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
        char platform[32] = {}, asked[32] = {};
        long long took = 0;
        ASSERT_EQ(std::sscanf(said.c_str(), "%31s %lld %31s", platform, &took, asked), 3) << said;
        EXPECT_STREQ(platform, "none");
        EXPECT_STREQ(asked, "asked");
        EXPECT_GE(took, 2900);
        EXPECT_LT(took, 4500);
    }
}

// The program itself links no Qt, X or Wayland library: those are the
// desktop module's, in a package of its own.
TEST(ProgramLinks, NoQtXOrWaylandLibrary) {
    // The names of the NEEDED entries alone: the rest of readelf's table is
    // numbers, and an address such as 0xcb0 holds "xcb".
    const std::string dynamic = Command("readelf -d '" + kOrv + "'");
    std::string needed;
    for (const std::string& line : Lines(dynamic)) {
        const std::size_t name = line.find("Shared library: [");
        if (name != std::string::npos) needed += line.substr(name) + "\n";
    }
    ASSERT_NE(needed.find("libc.so"), std::string::npos) << dynamic;
    const std::string all = Command("ldd '" + kOrv + "'");
    ASSERT_NE(all.find("libc.so"), std::string::npos) << all;
    for (const char* library : {"Qt", "xcb", "X11", "wayland"}) {
        EXPECT_EQ(needed.find(library), std::string::npos) << needed;
        EXPECT_EQ(all.find(library), std::string::npos) << all;
    }
}

// The run that asks for its password: on the terminal, here none, it can't.
const std::vector<std::string> kAsking = {"e", "missing", "target", "-"};

std::string OnTheTerminal(const Scratch& scratch) {
    const Display none(nullptr, nullptr, "");
    const Outcome outcome = RunProgram(kOrv, kAsking, scratch.Dir());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.output.rfind("Error: ", 0), 0u) << outcome.output;
    return outcome.output;
}

// Where no display is named, the dynamic loader is never asked for the
// module or for Qt, whatever QT_QPA_PLATFORM says (CI jobs often set
// offscreen for everything: an error box there would wait forever).
TEST(ProgramLoads, NoModuleWithoutADisplayNamed) {
    Scratch scratch;
    const std::string reference = OnTheTerminal(scratch);
    struct Case {
        const char* qpa;
        const char* wayland;
        std::string x;
    } cases[] = {
        {nullptr, nullptr, ""}, {"offscreen", nullptr, ""}, {"minimal", nullptr, ""},
        {"xcb", nullptr, ""},   {"wayland", nullptr, ""},   {nullptr, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.qpa ? c.qpa : "-") + " " + (c.wayland ? "set" : "-"));
        const Display display(c.qpa, c.wayland, c.x);
        setenv("LD_DEBUG", "files", 1);
        const Outcome outcome = RunProgram(kOrv, kAsking, scratch.Dir());
        unsetenv("LD_DEBUG");
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.output.find(reference), std::string::npos);
        EXPECT_EQ(outcome.output.find("orv-gui"), std::string::npos);
        EXPECT_EQ(outcome.output.find("libQt6"), std::string::npos);
    }
}

// Where a display is named but none answers, the run is the terminal's,
// exactly: Qt is never started on a display that would end the program or
// show windows no one sees.
TEST(ProgramLoads, TerminalWhereNoDisplayAnswers) {
    const XServer keyed({"640x480x24"}, "right"), eightBit({"640x480x8"});
    if (keyed.Display().empty() || eightBit.Display().empty()) GTEST_SKIP() << "no Xvfb, or it would not start";
    Scratch scratch;
    const std::string reference = OnTheTerminal(scratch);
    Listener gone(Socket::X(), false), silent(Socket::X(), true);
    FakeServer admitThenSilent(Socket::X(), Answer::AdmitThenSilent);
    fs::create_directory(scratch.Path("home"));
    WriteXAuthority(scratch.Path("home/.Xauthority"), {{65535, "", "", "right"}});
    struct Case {
        const char* qpa;
        std::string x, authority;
    } cases[] = {
        {nullptr, gone.At().Display(), ""},
        {nullptr, "127.0.0.1:59000", ""},
        {nullptr, silent.At().Display(), ""},
        {nullptr, admitThenSilent.At().Display(), ""},
        {nullptr, keyed.Display(), ""},                // refused
        {nullptr, keyed.Display(), kEmptyAuthority},  // refused: the home's cookie is not sent
        {nullptr, keyed.Display() + ".1", kNoAuthority},  // admitted, but no such screen
        {nullptr, eightBit.Display(), ""},
        {"xcb", gone.At().Display(), ""},
        {"x", keyed.Display(), kNoAuthority},
        {"offscreen", keyed.Display(), kNoAuthority},
        {"vnc", keyed.Display(), kNoAuthority},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.qpa ? c.qpa : "-") + " " + c.x + " " + c.authority);
        const Display display(c.qpa, nullptr, c.x, c.authority, scratch.Path("home"));
        const Outcome outcome = RunProgram(kOrv, kAsking, scratch.Dir());
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.output, reference);
    }
}

// A program without its module next to it (or Qt not installed) works on
// the terminal even where a display answers.
TEST(ProgramLoads, TerminalWhenTheModuleIsMissing) {
    const XServer x;
    if (x.Display().empty()) GTEST_SKIP() << "no Xvfb, or it would not start";
    Scratch scratch;
    const std::string reference = OnTheTerminal(scratch);
    fs::copy_file(kOrv, scratch.Path("orv"));
    fs::permissions(scratch.Path("orv"), fs::perms::owner_all);
    const Display display(nullptr, nullptr, x.Display());
    ASSERT_EQ(AsTheXLibrary(x.Display()), "xcb");
    const Outcome outcome = RunProgram(scratch.Path("orv"), kAsking, scratch.Dir());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.output, reference);
}

// Qt ends the program when no plugin answers to the platform it is given:
// a name that the look for a display asks a compositor for (it starts as
// Wayland's do) and no plugin has as its key leaves the run on the
// terminal, however well the compositor answers.
TEST(ProgramLoads, TerminalWhereNoPluginHasThePlatformsName) {
    Scratch scratch;
    const std::string reference = OnTheTerminal(scratch);
    FakeServer wayland(Socket(scratch.Path("wayland-done")), Answer::WaylandDone);
    for (const char* qpa : {"wayland-not", "waylandx", "wayland-not:option;waylandy"}) {
        SCOPED_TRACE(qpa);
        const Display display(qpa, "wayland-done", "", "", scratch.Dir());
        const Outcome outcome = RunProgram(kOrv, kAsking, scratch.Dir());
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.output, reference);
    }
}

// As a package installs them (the program in bin/, the module in its folder
// under the same prefix), and started through a link in another folder, as
// from a user's own bin: the module is looked for from the program's file,
// not from the name it was started by.
TEST(ProgramLoads, TheModuleIsFoundFromTheProgramsFileThroughALink) {
    Scratch scratch;
    Listener gone(Socket::X(), false);
    const fs::path bin = scratch.Path("usr/bin"), module = bin / ORV_INSTALLED_MODULE;
    fs::create_directories(bin);
    fs::create_directories(module.parent_path());
    fs::create_directories(scratch.Path("home/bin"));
    fs::copy_file(kOrv, bin / "orv");
    fs::copy_file(ORV_DESKTOP_MODULE_FILE, module);
    fs::create_symlink(bin / "orv", scratch.Path("home/bin/orv"));
    const Display display(nullptr, nullptr, gone.At().Display());
    setenv("LD_DEBUG", "files", 1);
    const Outcome outcome = RunProgram(scratch.Path("home/bin/orv"), kAsking, scratch.Dir());
    unsetenv("LD_DEBUG");
    EXPECT_EQ(outcome.status, 1);
    // The dynamic loader's record of the module it loaded.
    std::string loaded;
    std::istringstream lines(outcome.output);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find("file="), end = line.find(" [0];  generating link map");
        if (at != std::string::npos && end != std::string::npos && line.find("orv-gui.so") != std::string::npos)
            loaded = line.substr(at + 5, end - at - 5);
    }
    ASSERT_FALSE(loaded.empty()) << outcome.output;
    EXPECT_EQ(fs::weakly_canonical(loaded), fs::weakly_canonical(module));
}

}  // namespace
