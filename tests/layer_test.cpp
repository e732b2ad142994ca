// How the Linux layer chooses between the terminal and the desktop: only
// the display variables count, a display must admit the program within a
// bounded time, and the program never links or loads Qt without one.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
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

// A socket's address: a file, or the same name in the abstract namespace,
// where X servers listen too.
enum class Namespace { File, Abstract };

struct Address {
    Address(const std::string& path, Namespace where) {
        address.sun_family = AF_UNIX;
        const std::size_t offset = where == Namespace::Abstract ? 1 : 0;
        std::strncpy(address.sun_path + offset, path.c_str(), sizeof address.sun_path - 1 - offset);
        length = socklen_t(where == Namespace::Abstract ? offsetof(sockaddr_un, sun_path) + 1 + path.size()
                                                        : sizeof address);
    }
    int Bind(int fd) const { return bind(fd, reinterpret_cast<const sockaddr*>(&address), length); }
    sockaddr_un address{};
    socklen_t length;
};

// A display number whose abstract X socket no one holds.
int FreeDisplayNumber() {
    for (int number = 47000 + getpid() % 1000;; ++number) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        const bool free = Address("/tmp/.X11-unix/X" + std::to_string(number), Namespace::Abstract).Bind(fd) == 0;
        close(fd);
        if (free) return number;
    }
}

// A unix socket that listens, as an X server's does, and never answers;
// or, closed, one that is left behind by a server that is gone.
class Listener {
public:
    Listener(const std::string& path, bool listening, Namespace where = Namespace::File) {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(Address(path, where).Bind(fd_), 0);
        if (listening)
            listen(fd_, 4);
        else {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Listener() {
        if (fd_ >= 0) close(fd_);
    }

private:
    int fd_ = -1;
};

// A display server of the test's own, which answers the first request of
// each connection as it is told: an X server's answer to the connection
// setup (admitting only a client that brings cookie, when one is given), or
// a Wayland compositor's to a round trip.
enum class Answer { Admit, Refuse, Authenticate, HangUp, WaylandDone, WaylandError };

class FakeServer {
public:
    FakeServer(const std::string& path, Answer answer, std::string cookie = "", Namespace where = Namespace::File)
        : answer_(answer), cookie_(std::move(cookie)) {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(Address(path, where).Bind(fd_), 0);
        listen(fd_, 8);
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakeServer() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }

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
            pollfd wait{fd_, POLLIN, 0};
            if (poll(&wait, 1, 20) != 1) continue;
            const int client = accept(fd_, nullptr, nullptr);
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
        unsigned char reply[8] = {0, 0, 0, 11, 0, 0, 0, 0};
        if (answer_ == Answer::Admit)
            reply[0] = cookie_.empty() || (name == "MIT-MAGIC-COOKIE-1" && data == cookie_) ? 1 : 0;
        if (answer_ == Answer::Authenticate) reply[0] = 2;
        EXPECT_EQ(write(client, reply, sizeof reply), ssize_t(sizeof reply));
    }

    int fd_ = -1;
    enum Answer answer_;
    std::string cookie_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::string Authority(const Scratch& scratch, const std::string& name, const std::vector<XCookie>& entries) {
    WriteXAuthority(scratch.Path(name), entries);
    return scratch.Path(name);
}

TEST(DisplayChoice, OnlyADisplayThatAdmitsTheProgramChoosesTheDesktop) {
    Scratch scratch;
    const Listener silent(scratch.Path("silent"), true), gone(scratch.Path("gone"), false);
    const FakeServer admit(scratch.Path("admit"), Answer::Admit), refuse(scratch.Path("refuse"), Answer::Refuse),
        authenticate(scratch.Path("authenticate"), Answer::Authenticate),
        hangUp(scratch.Path("hang-up"), Answer::HangUp), cookie(scratch.Path("cookie"), Answer::Admit, "right"),
        waylandDone(scratch.Path("wayland-done"), Answer::WaylandDone),
        waylandError(scratch.Path("wayland-error"), Answer::WaylandError);
    // Two servers under one name, one in each namespace (servers starting
    // at once, a private /tmp): the abstract one is the one Qt reaches, and
    // the file is asked only when no one listens there.
    const FakeServer abstractAdmits(scratch.Path("split-a"), Answer::Admit, "", Namespace::Abstract),
        fileRefuses(scratch.Path("split-a"), Answer::Refuse),
        abstractRefuses(scratch.Path("split-r"), Answer::Refuse, "", Namespace::Abstract),
        fileAdmits(scratch.Path("split-r"), Answer::Admit), fileAdmitsToo(scratch.Path("split-s"), Answer::Admit),
        fileAdmitsBehindGone(scratch.Path("split-g"), Answer::Admit);
    const Listener abstractSilent(scratch.Path("split-s"), true, Namespace::Abstract),
        abstractGone(scratch.Path("split-g"), false, Namespace::Abstract);
    const std::string admitting = std::to_string(FreeDisplayNumber());
    const FakeServer numberAdmits("/tmp/.X11-unix/X" + admitting, Answer::Admit, "", Namespace::Abstract);
    const std::string refusing = std::to_string(FreeDisplayNumber());
    const FakeServer numberRefuses("/tmp/.X11-unix/X" + refusing, Answer::Refuse, "", Namespace::Abstract);
    const auto x = [&scratch](const char* name) { return scratch.Path(name) + ":0"; };
    const std::string host = HostName(), waylandPath = scratch.Path("wayland-done");
    const std::string local = Authority(scratch, "local", {{256, host, "0", "right"}}),
                      wild = Authority(scratch, "wild", {{65535, "", "", "right"}}),
                      otherNumber = Authority(scratch, "other-number", {{256, host, "1", "right"}}),
                      otherHost = Authority(scratch, "other-host", {{256, host + "x", "0", "right"}}),
                      wrong = Authority(scratch, "wrong", {{256, host, "0", "wrong"}}),
                      second = Authority(scratch, "second", {{256, host, "1", "wrong"}, {256, host, "0", "right"}});
    struct Case {
        const char* qpa;
        const char* wayland;
        std::string x, authority;
        std::string platform;
    } cases[] = {
        {nullptr, nullptr, "", "", ""},                           // ssh, a script, CI
        {nullptr, nullptr, x("gone"), "", ""},                    // the server is gone
        {nullptr, nullptr, "127.0.0.1:59000", "", ""},            // nobody on that port
        {nullptr, nullptr, "nonsense", "", ""},                   //
        {nullptr, nullptr, x("admit"), "", "xcb"},                //
        {nullptr, nullptr, x("refuse"), "", ""},                  // no or a stale cookie
        {nullptr, nullptr, x("authenticate"), "", ""},            // more proof than there is
        {nullptr, nullptr, x("hang-up"), "", ""},                 //
        {nullptr, nullptr, x("silent"), "", ""},                  // never answers: not waited for
        {nullptr, nullptr, x("cookie"), local, "xcb"},            // this host's cookie for display 0
        {nullptr, nullptr, x("cookie"), wild, "xcb"},             // a cookie for any address
        {nullptr, nullptr, x("cookie"), second, "xcb"},           // the entry for this display
        {nullptr, nullptr, x("cookie"), otherNumber, ""},         // no cookie for this display
        {nullptr, nullptr, x("cookie"), otherHost, ""},           //
        {nullptr, nullptr, x("cookie"), wrong, ""},               //
        {nullptr, nullptr, x("split-a"), "", "xcb"},              // the abstract socket admits
        {nullptr, nullptr, x("split-r"), "", ""},                 // the abstract socket refuses
        {nullptr, nullptr, x("split-s"), "", ""},                 // the abstract socket is silent
        {nullptr, nullptr, x("split-g"), "", "xcb"},              // nobody under the abstract name
        {nullptr, nullptr, ":" + admitting, "", "xcb"},           // a display number's abstract socket
        {nullptr, nullptr, "unix:" + admitting + ".0", "", "xcb"},  //
        {nullptr, nullptr, ":" + refusing, "", ""},               //
        {nullptr, nullptr, "unix/:" + refusing, "", ""},          //
        {nullptr, nullptr, "foo/:" + admitting, "", ""},          // no such protocol
        {nullptr, nullptr, "tcp/:" + admitting, "", ""},          // TCP needs a host
        {nullptr, "wayland-done", "", "", "wayland"},             //
        {nullptr, waylandPath.c_str(), "", "", "wayland"},  // a path of its own
        {nullptr, "wayland-done", x("admit"), "", "wayland;xcb"},  //
        {nullptr, "wayland-done", x("refuse"), "", "wayland"},    //
        {nullptr, "wayland-error", x("admit"), "", "xcb"},        //
        {nullptr, "silent", "", "", ""},                          //
        {nullptr, "missing", "", "", ""},                         //
        {"offscreen", nullptr, "", "", ""},                       // shows no window to anyone
        {"minimal", nullptr, x("admit"), "", ""},                 //
        {"offscreen;xcb", nullptr, x("admit"), "", "xcb"},        // only what can show a window
        {"xcb", nullptr, x("gone"), "", ""},                      // an explicit choice, but not onto a dead display
        {"xcb", nullptr, x("refuse"), "", ""},                    //
        {"xcb", nullptr, x("admit"), "", "xcb"},                  //
        {"wayland;offscreen", "wayland-done", "", "", "wayland"},  //
        {"", nullptr, x("admit"), "", "xcb"},                     // empty is no choice
    };
    for (const Case& c : cases) {
        const Display display(c.qpa, c.wayland, c.x, c.authority, scratch.Dir());
        EXPECT_EQ(DesktopPlatform(), c.platform) << (c.qpa ? c.qpa : "-") << " " << (c.wayland ? c.wayland : "-")
                                                 << " " << c.x << " " << c.authority;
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
    const Listener gone(scratch.Path("gone"), false), silent(scratch.Path("silent"), true);
    const FakeServer refuse(scratch.Path("refuse"), Answer::Refuse);
    const std::vector<std::string> args = {"e", "missing", "target", "#pw"};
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
        {nullptr, scratch.Path("gone") + ":0"},
        {nullptr, "127.0.0.1:59000"},
        {nullptr, scratch.Path("refuse") + ":0"},
        {nullptr, scratch.Path("silent") + ":0"},
        {"offscreen", ""},
        {"minimal", ""},
        {"xcb", scratch.Path("refuse") + ":0"},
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
    const FakeServer admit(scratch.Path("admit"), Answer::Admit);
    fs::copy_file(kOrv, scratch.Path("orv"));
    fs::permissions(scratch.Path("orv"), fs::perms::owner_all);
    const std::vector<std::string> args = {"e", "missing", "target", "#pw"};
    std::string terminal;
    {
        const Display none(nullptr, nullptr, "");
        terminal = RunProgram(kOrv, args, scratch.Dir()).output;
    }
    const Display display(nullptr, nullptr, scratch.Path("admit") + ":0");
    ASSERT_EQ(DesktopPlatform(), "xcb");
    const Outcome outcome = RunProgram(scratch.Path("orv"), args, scratch.Dir());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.output.rfind("Error: ", 0), 0u) << outcome.output;
    EXPECT_EQ(outcome.output, terminal);
}

}  // namespace
