// How the Linux layer chooses between the terminal and the desktop: only
// the display variables count, a display must admit the program within a
// bounded time, and the program never links or loads Qt without one.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <utility>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/posix/desktop.h"
#include "tests/process.h"
#include "tests/scratch.h"

namespace fs = std::filesystem;

namespace {

const std::string kOrv = ORV_PROGRAM;

std::string Command(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

// Sets the display variables for one case, and restores them after.
class Display {
public:
    Display(const char* qpa, const char* wayland, const std::string& x, const std::string& authority = "",
            const std::string& runtime = "") {
        Keep("XDG_RUNTIME_DIR", runtime.empty() ? nullptr : runtime.c_str());
        Keep("QT_QPA_PLATFORM", qpa);
        Keep("WAYLAND_DISPLAY", wayland);
        Keep("DISPLAY", x.empty() ? nullptr : x.c_str());
        Keep("XAUTHORITY", authority.empty() ? "/nonexistent/Xauthority" : authority.c_str());
    }
    ~Display() {
        for (const auto& [name, value] : saved_)
            value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str() + 1, 1);
    }

private:
    void Keep(const char* name, const char* value) {
        const char* old = getenv(name);
        saved_.emplace_back(name, old ? std::string("=") + old : "");
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    std::vector<std::pair<std::string, std::string>> saved_;
};

// A listening socket of the test's own: at a path, where a Wayland
// compositor's is, or as X display :number, where the X library looks for
// it, at a number nothing else here uses. The X one is in the abstract
// namespace under the name of /tmp/.X11-unix/X<number>, which servers
// listen on besides the file, so the test leaves no file behind, and a
// number whose file exists is passed over.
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
    // The socket file of x's display number, beside x's abstract socket:
    // two servers under one name (servers starting at once, a private
    // /tmp). Removed again with the socket.
    static Socket XFile(const Socket& x) {
        Socket file(x.File());
        file.number_ = x.number_;
        file.unlink_ = true;
        return file;
    }
    Socket(Socket&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), number_(other.number_), unlink_(std::exchange(other.unlink_, false)) {}
    ~Socket() {
        if (fd_ >= 0) close(fd_);
        if (unlink_) unlink(File().c_str());
    }
    int Fd() const { return fd_; }
    // ":number", and the display in other forms the X library takes.
    std::string Display(const std::string& prefix = "", const std::string& screen = "") const {
        return prefix + ":" + std::to_string(number_) + screen;
    }
    std::string File() const { return "/tmp/.X11-unix/X" + std::to_string(number_); }

private:
    Socket() {
        for (number_ = 20000 + int(getpid() % 20000);; ++number_) {
            if (fs::exists(File())) continue;
            const std::string name = File();
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + 1, name.data(), name.size());
            fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
            if (bind(fd_, reinterpret_cast<const sockaddr*>(&address),
                     socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size())) == 0)
                return;
            close(fd_);
        }
    }
    int fd_ = -1;
    int number_ = 0;
    bool unlink_ = false;
};

// A socket that listens, as a server's does, and never answers; or, not
// listening, one whose server is gone.
class Listener {
public:
    Listener(Socket socket, bool listening) : socket_(std::move(socket)) {
        if (listening) listen(socket_.Fd(), 4);
    }
    const Socket& At() const { return socket_; }

private:
    Socket socket_;
};

// A display server of the test's own, which answers the first request of
// each connection as it is told: an X server's answer to the connection
// setup (admitting only a client that brings cookie, when one is given,
// and with screens screens), or a Wayland compositor's to a round trip.
// A server that admits and then falls silent sends the start of its setup
// only; a short one, a setup too short to hold the screens.
enum class Answer { Admit, Refuse, Authenticate, HangUp, AdmitThenSilent, Short, WaylandDone, WaylandError };

class FakeServer {
public:
    FakeServer(Socket socket, Answer answer, std::string cookie = "", int screens = 1)
        : socket_(std::move(socket)), answer_(answer), cookie_(std::move(cookie)), screens_(screens) {
        listen(socket_.Fd(), 8);
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakeServer() {
        stop_ = true;
        thread_.join();
    }
    const Socket& At() const { return socket_; }

private:
    static bool ReadAll(int fd, void* buffer, std::size_t size) {
        for (std::size_t done = 0; done < size;) {
            pollfd wait{fd, POLLIN, 0};
            if (poll(&wait, 1, 2000) != 1) return false;
            const ssize_t got = read(fd, static_cast<char*>(buffer) + done, size - done);
            if (got <= 0) return false;
            done += std::size_t(got);
        }
        return true;
    }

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
        if (answer_ == Answer::HangUp) return;
        unsigned char request[12];
        if (!ReadAll(client, request, sizeof request)) return;
        if (answer_ == Answer::WaylandDone || answer_ == Answer::WaylandError) {
            // The delete_id event first, as compositors send it, then done
            // on the callback; or an error on the display.
            const std::uint32_t done[] = {1, 12u << 16 | 1, 2, 2, 12u << 16 | 0, 7};
            const std::uint32_t error[] = {1, 24u << 16 | 0, 1, 0, 1, 0};
            if (answer_ == Answer::WaylandDone)
                EXPECT_EQ(write(client, done, sizeof done), ssize_t(sizeof done));
            else
                EXPECT_EQ(write(client, error, sizeof error), ssize_t(sizeof error));
            return;
        }
        // 'B', then the numbers most significant byte first.
        EXPECT_EQ(request[0], 'B');
        const std::size_t nameLength = std::size_t(request[6]) << 8 | request[7];
        const std::size_t dataLength = std::size_t(request[8]) << 8 | request[9];
        std::string name((nameLength + 3) / 4 * 4, '\0'), data((dataLength + 3) / 4 * 4, '\0');
        if (!ReadAll(client, name.data(), name.size()) || !ReadAll(client, data.data(), data.size())) return;
        name.resize(nameLength);
        data.resize(dataLength);
        // The header, then (when it admits) the setup as a server's begins:
        // 16 bytes of ids and sizes, the vendor's length (0), the longest
        // request, the number of screens, the rest zeros; its length in
        // 4-byte units in bytes 6 and 7.
        std::string reply(8, '\0');
        reply[3] = 11;
        if (answer_ == Answer::Admit || answer_ == Answer::AdmitThenSilent || answer_ == Answer::Short)
            reply[0] = cookie_.empty() || (name == "MIT-MAGIC-COOKIE-1" && data == cookie_) ? 1 : 0;
        if (answer_ == Answer::Authenticate) reply[0] = 2;
        if (reply[0] == 1) {
            std::string setup(answer_ == Answer::Short ? 20 : 32, '\0');
            if (answer_ != Answer::Short) setup[20] = char(screens_);
            reply[7] = char(setup.size() / 4);
            if (answer_ != Answer::AdmitThenSilent) reply += setup;
        }
        // A client may have given up by now (its time was spent on an
        // earlier display), which is no fault of its.
        send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        if (answer_ == Answer::AdmitThenSilent) {
            // Silent until the client gives up and closes.
            pollfd wait{client, POLLIN, 0};
            poll(&wait, 1, 10000);
        }
    }

    Socket socket_;
    enum Answer answer_;
    std::string cookie_;
    int screens_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::string Authority(const Scratch& scratch, const std::string& name, const std::vector<XCookie>& entries) {
    WriteXAuthority(scratch.Path(name), entries);
    return scratch.Path(name);
}

TEST(DisplayChoice, OnlyADisplayThatAdmitsTheProgramChoosesTheDesktop) {
    Scratch scratch;
    const Listener silent(Socket::X(), true), gone(Socket::X(), false),
        silentWayland(Socket(scratch.Path("silent")), true);
    const FakeServer admit(Socket::X(), Answer::Admit), refuse(Socket::X(), Answer::Refuse),
        authenticate(Socket::X(), Answer::Authenticate), hangUp(Socket::X(), Answer::HangUp),
        cookie(Socket::X(), Answer::Admit, "right"), twoScreens(Socket::X(), Answer::Admit, "", 2),
        admitThenSilent(Socket::X(), Answer::AdmitThenSilent), shortSetup(Socket::X(), Answer::Short),
        waylandDone(Socket(scratch.Path("wayland-done")), Answer::WaylandDone),
        waylandError(Socket(scratch.Path("wayland-error")), Answer::WaylandError);
    // Two servers under one name, one in each namespace: the abstract one is
    // the one Qt reaches, and the file is asked only when no one listens
    // there.
    const FakeServer abstractAdmits(Socket::X(), Answer::Admit),
        fileRefuses(Socket::XFile(abstractAdmits.At()), Answer::Refuse), abstractRefuses(Socket::X(), Answer::Refuse), fileAdmits(Socket::XFile(abstractRefuses.At()), Answer::Admit);
    const Listener abstractSilent(Socket::X(), true), abstractGone(Socket::X(), false);
    const FakeServer fileAdmitsToo(Socket::XFile(abstractSilent.At()), Answer::Admit),
        fileAdmitsBehindGone(Socket::XFile(abstractGone.At()), Answer::Admit);
    const std::string a = admit.At().Display(), c = cookie.At().Display();
    const std::string number = a.substr(1), host = HostName(), waylandPath = scratch.Path("wayland-done");
    const std::string local = Authority(scratch, "local", {{256, host, c.substr(1), "right"}}),
                      wild = Authority(scratch, "wild", {{65535, "", "", "right"}}),
                      otherNumber = Authority(scratch, "other-number", {{256, host, "1", "right"}}),
                      otherHost = Authority(scratch, "other-host", {{256, host + "x", c.substr(1), "right"}}),
                      wrong = Authority(scratch, "wrong", {{256, host, c.substr(1), "wrong"}}),
                      second = Authority(scratch, "second",
                                         {{256, host, "1", "wrong"}, {256, host, c.substr(1), "right"}});
    struct Case {
        const char* qpa;
        const char* wayland;
        std::string x, authority;
        std::string platform;
    } cases[] = {
        {nullptr, nullptr, "", "", ""},                                 // ssh, a script, CI
        {nullptr, nullptr, gone.At().Display(), "", ""},                // the server is gone
        {nullptr, nullptr, "127.0.0.1:59000", "", ""},                  // nobody on that port
        {nullptr, nullptr, "nonsense", "", ""},                         //
        {nullptr, nullptr, a, "", "xcb"},                               //
        {nullptr, nullptr, refuse.At().Display(), "", ""},              // no or a stale cookie
        {nullptr, nullptr, authenticate.At().Display(), "", ""},        // more proof than there is
        {nullptr, nullptr, hangUp.At().Display(), "", ""},              //
        {nullptr, nullptr, silent.At().Display(), "", ""},              // never answers: not waited for
        {nullptr, nullptr, admitThenSilent.At().Display(), "", ""},     // admits, then never ends its setup
        {nullptr, nullptr, shortSetup.At().Display(), "", ""},          // a setup without the screens
        {nullptr, nullptr, c, local, "xcb"},                            // this host's cookie for the display
        {nullptr, nullptr, c, wild, "xcb"},                             // a cookie for any address
        {nullptr, nullptr, c, second, "xcb"},                           // the entry for this display
        {nullptr, nullptr, c, otherNumber, ""},                         // no cookie for this display
        {nullptr, nullptr, c, otherHost, ""},                           //
        {nullptr, nullptr, c, wrong, ""},                               //
        {nullptr, nullptr, abstractAdmits.At().Display(), "", "xcb"},   // the abstract socket admits
        {nullptr, nullptr, abstractRefuses.At().Display(), "", ""},     // the abstract socket refuses
        {nullptr, nullptr, abstractSilent.At().Display(), "", ""},      // the abstract socket is silent
        {nullptr, nullptr, abstractGone.At().Display(), "", "xcb"},     // nobody under the abstract name
        // The forms of DISPLAY, as the X library reads them.
        {nullptr, nullptr, a + ".0", "", "xcb"},                        // a screen the server has
        {nullptr, nullptr, a + ".1", "", ""},                           // one it lacks
        {nullptr, nullptr, a + ".5", "", ""},                           //
        {nullptr, nullptr, twoScreens.At().Display("", ".1"), "", "xcb"},  //
        {nullptr, nullptr, twoScreens.At().Display("", ".2"), "", ""},  //
        {nullptr, nullptr, a + ".x", "", ""},                           // no number for a screen
        {nullptr, nullptr, a + ".", "", ""},                            //
        {nullptr, nullptr, a + ".0.0", "", ""},                         //
        {nullptr, nullptr, a + "x", "", ""},                            //
        {nullptr, nullptr, ":-" + number, "", ""},                      //
        {nullptr, nullptr, ":", "", ""},                                //
        {nullptr, nullptr, "unix" + a, "", "xcb"},                      // "unix" as the host
        {nullptr, nullptr, "unix" + a + ".0", "", "xcb"},               //
        {nullptr, nullptr, "unix/" + a, "", "xcb"},                     // or as the protocol
        {nullptr, nullptr, "unix/elsewhere" + a, "", "xcb"},            // which leaves the host aside
        {nullptr, nullptr, "tcp/" + a, "", ""},                         // no host for TCP, no local socket for it
        {nullptr, nullptr, "/" + a, "", ""},                            // an empty protocol
        {nullptr, nullptr, "nonsense/" + a, "", ""},                    //
        {nullptr, nullptr, admit.At().File() + a, "", ""},              // a socket's path is not taken
        {nullptr, nullptr, admit.At().File() + ":0", "", ""},           //
        {nullptr, nullptr, "nonsense/localhost" + a, "", ""},           // a protocol TCP doesn't know
        {nullptr, nullptr, "[::1" + a, "", ""},                         //
        {nullptr, "wayland-done", "", "", "wayland"},                   //
        {nullptr, waylandPath.c_str(), "", "", "wayland"},              // a path of its own
        {nullptr, "wayland-done", a, "", "wayland;xcb"},                //
        {nullptr, "wayland-done", refuse.At().Display(), "", "wayland"},  //
        {nullptr, "wayland-error", a, "", "xcb"},                       //
        {nullptr, "silent", "", "", ""},                                //
        {nullptr, "missing", "", "", ""},                               //
        {"offscreen", nullptr, "", "", ""},                             // shows no window to anyone
        {"minimal", nullptr, a, "", ""},                                //
        {"offscreen;xcb", nullptr, a, "", "xcb"},                       // only what can show a window
        {"xcb", nullptr, gone.At().Display(), "", ""},  // an explicit choice, but not onto a dead display
        {"xcb", nullptr, refuse.At().Display(), "", ""},                //
        {"xcb", nullptr, a, "", "xcb"},                                 //
        {"xcb:option", nullptr, a, "", "xcb:option"},                   //
        {"wayland;offscreen", "wayland-done", "", "", "wayland"},       //
        {"", nullptr, a, "", "xcb"},                                    // empty is no choice
        // Platforms orv can't ask, and names that are no platform, though
        // the start of one: no display, whatever else there is.
        {"x", nullptr, a, "", ""},                                      //
        {"xc", nullptr, a, "", ""},                                     //
        {"off", nullptr, a, "", ""},                                    //
        {"linuxfb", nullptr, a, "", ""},                                //
        {"eglfs", nullptr, a, "", ""},                                  //
        {"vnc", nullptr, a, "", ""},                                    //
        {"vnc;xcb", nullptr, a, "", "xcb"},                             //
    };
    for (const Case& c : cases) {
        const Display display(c.qpa, c.wayland, c.x, c.authority, scratch.Dir());
        EXPECT_EQ(DesktopPlatform(), c.platform) << (c.qpa ? c.qpa : "-") << " " << (c.wayland ? c.wayland : "-")
                                                 << " " << c.x << " " << c.authority;
    }
}

// Silence is waited for once, whatever the number of silent displays the
// choice names: the 3 seconds hold for the whole decision. Each case but
// the first would take 6 s or more if each display had its own. A silent
// X server costs a compositor that answers nothing.
TEST(DisplayChoice, SilentDisplaysShareOneBoundOnTheTime) {
    Scratch scratch;
    const Listener silent(Socket::X(), true), silentWayland(Socket(scratch.Path("silent")), true);
    const FakeServer admitThenSilent(Socket::X(), Answer::AdmitThenSilent);
    const FakeServer waylandDone(Socket(scratch.Path("wayland-done")), Answer::WaylandDone);
    struct Case {
        const char* qpa;
        const char* wayland;
        std::string x, platform;
    } cases[] = {
        {nullptr, "wayland-done", silent.At().Display(), "wayland"},
        {nullptr, "silent", silent.At().Display(), ""},
        {"xcb;wayland", "silent", silent.At().Display(), ""},
        {"xcb;wayland;xcb", "silent", admitThenSilent.At().Display(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.qpa ? c.qpa : "-") + " " + c.wayland + " " + c.x);
        const Display display(c.qpa, c.wayland, c.x, "", scratch.Dir());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(DesktopPlatform(), c.platform);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, std::chrono::milliseconds(2900));
        EXPECT_LT(took, std::chrono::milliseconds(4500));
    }
}

TEST(DisplayChoice, ModuleIsLookedForNextToTheProgramThenWhereItIsInstalled) {
    const std::vector<std::string> paths = DesktopModulePaths();
    ASSERT_EQ(paths.size(), 2u);
    const std::string self = fs::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_EQ(paths[0], self + "/orv-gui.so");
    EXPECT_EQ(paths[1], self + "/" ORV_INSTALLED_MODULE);
}

TEST(ProgramLinks, NoQtLibrary) {
    const std::string needed = Command("readelf -d '" + kOrv + "'");
    ASSERT_NE(needed.find("NEEDED"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("Qt"), std::string::npos) << needed;
    const std::string all = Command("ldd '" + kOrv + "'");
    ASSERT_NE(all.find("libc.so"), std::string::npos) << all;
    EXPECT_EQ(all.find("Qt"), std::string::npos) << all;
}

// Without a display that admits the program the run is the terminal's,
// exactly, and the dynamic loader is never asked for the module or for Qt:
// whether there is no display, a dead, a refusing or a silent one, or one
// that shows no window to a person (Qt's offscreen platform, which CI jobs
// often set for everything: an error box there would wait forever).
TEST(ProgramLoads, NoQtWithoutADisplay) {
    Scratch scratch;
    const Listener gone(Socket::X(), false), silent(Socket::X(), true);
    const FakeServer refuse(Socket::X(), Answer::Refuse), admit(Socket::X(), Answer::Admit),
        admitThenSilent(Socket::X(), Answer::AdmitThenSilent);
    const std::string a = admit.At().Display();
    const std::vector<std::string> args = {"e", "missing", "target", "-"};  // a run that may show windows
    std::string reference;
    {
        const Display none(nullptr, nullptr, "");
        const Outcome outcome = RunProgram(kOrv, args, scratch.Dir());
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.output.rfind("Error: ", 0), 0u) << outcome.output;
        reference = outcome.output;
    }
    struct Case {
        const char* qpa;
        std::string x;
    } cases[] = {
        {nullptr, ""},
        {nullptr, gone.At().Display()},
        {nullptr, "127.0.0.1:59000"},
        {nullptr, refuse.At().Display()},
        {nullptr, silent.At().Display()},
        {nullptr, admitThenSilent.At().Display()},
        {nullptr, a + ".1"},  // a screen the server lacks
        {nullptr, a + ".x"},
        {nullptr, admit.At().File() + a},  // a socket's path, which the X library doesn't take
        {"offscreen", ""},
        {"minimal", ""},
        {"xcb", refuse.At().Display()},
        // Not a platform, though the start of one; platforms orv can't ask.
        {"x", a},
        {"xc", a},
        {"off", a},
        {"o", a},
        {"linuxfb", a},
        {"eglfs", a},
        {"vnc", a},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.qpa ? c.qpa : "-") + " " + c.x);
        const Display display(c.qpa, nullptr, c.x);
        setenv("LD_DEBUG", "files", 1);
        const Outcome outcome = RunProgram(kOrv, args, scratch.Dir());
        unsetenv("LD_DEBUG");
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.output.find(reference), std::string::npos);
        EXPECT_EQ(outcome.output.find("orv-gui"), std::string::npos);
        EXPECT_EQ(outcome.output.find("libQt6"), std::string::npos);
    }
}

// A program without its module next to it (or Qt not installed) works on
// the terminal even where a display admits it.
TEST(ProgramLoads, TerminalWhenTheModuleIsMissing) {
    Scratch scratch;
    const FakeServer admit(Socket::X(), Answer::Admit);
    fs::copy_file(kOrv, scratch.Path("orv"));
    fs::permissions(scratch.Path("orv"), fs::perms::owner_all);
    const std::vector<std::string> args = {"e", "missing", "target", "-"};  // a run that may show windows
    std::string terminal;
    {
        const Display none(nullptr, nullptr, "");
        terminal = RunProgram(kOrv, args, scratch.Dir()).output;
    }
    const Display display(nullptr, nullptr, admit.At().Display());
    ASSERT_EQ(DesktopPlatform(), "xcb");
    const Outcome outcome = RunProgram(scratch.Path("orv"), args, scratch.Dir());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.output.rfind("Error: ", 0), 0u) << outcome.output;
    EXPECT_EQ(outcome.output, terminal);
}

}  // namespace
