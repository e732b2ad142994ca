// How the Linux layer chooses between the terminal and the desktop: only
// the display variables count, a display must answer, and the program never
// links or loads Qt without one.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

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
    Display(const char* qpa, const char* wayland, const std::string& x) {
        Keep("QT_QPA_PLATFORM", qpa);
        Keep("WAYLAND_DISPLAY", wayland);
        Keep("DISPLAY", x.empty() ? nullptr : x.c_str());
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

// A unix socket that listens, as an X server's does; or, closed, one that
// is left behind by a server that is gone.
class Listener {
public:
    Listener(const std::string& path, bool listening) {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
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

TEST(DisplayChoice, OnlyAReachableDisplayChoosesTheDesktop) {
    Scratch scratch;
    const Listener live(scratch.Path("live"), true), gone(scratch.Path("gone"), false);
    const std::string answering = scratch.Path("live") + ":0", dead = scratch.Path("gone") + ":0";
    struct Case {
        const char* qpa;
        const char* wayland;
        std::string x;
        std::string platform;
    } cases[] = {
        {nullptr, nullptr, "", ""},                      // ssh, a script, CI
        {nullptr, nullptr, dead, ""},                    // the server is gone
        {nullptr, nullptr, "127.0.0.1:59000", ""},       // nobody on that port
        {nullptr, nullptr, "nonsense", ""},              //
        {nullptr, nullptr, answering, "xcb"},            //
        {nullptr, "wayland-0", "", "wayland"},           //
        {nullptr, "wayland-0", answering, "wayland;xcb"},  //
        {"offscreen", nullptr, "", "offscreen"},         // an explicit choice is taken
        {"xcb", nullptr, dead, ""},                      // but not onto a dead display
        {"xcb", nullptr, answering, "xcb"},              //
        {"wayland;offscreen", nullptr, "", "wayland;offscreen"},
        {"", nullptr, answering, "xcb"},                 // empty is no choice
    };
    for (const Case& c : cases) {
        const Display display(c.qpa, c.wayland, c.x);
        EXPECT_EQ(DesktopPlatform(), c.platform) << (c.qpa ? c.qpa : "-") << " " << (c.wayland ? c.wayland : "-")
                                                 << " " << c.x;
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

// Without a reachable display the run is the terminal's, exactly, and the
// dynamic loader is never asked for the module or for Qt.
TEST(ProgramLoads, NoQtWithoutADisplay) {
    Scratch scratch;
    const Listener gone(scratch.Path("gone"), false);
    const std::vector<std::string> args = {"e", "missing", "target", "#pw"};
    std::string reference;
    {
        const Display none(nullptr, nullptr, "");
        const Outcome outcome = RunProgram(kOrv, args, scratch.Dir());
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.output.rfind("Error: ", 0), 0u) << outcome.output;
        reference = outcome.output;
    }
    for (const std::string& x : {std::string(), scratch.Path("gone") + ":0", std::string("127.0.0.1:59000")}) {
        const Display display(nullptr, nullptr, x);
        setenv("LD_DEBUG", "files", 1);
        const Outcome outcome = RunProgram(kOrv, args, scratch.Dir());
        unsetenv("LD_DEBUG");
        EXPECT_EQ(outcome.status, 1) << x;
        EXPECT_NE(outcome.output.find(reference), std::string::npos) << x;
        EXPECT_EQ(outcome.output.find("orv-gui"), std::string::npos) << x;
        EXPECT_EQ(outcome.output.find("libQt6"), std::string::npos) << x;
    }
}

// A program without its module next to it (or Qt not installed) works on
// the terminal even where a display is reachable.
TEST(ProgramLoads, TerminalWhenTheModuleIsMissing) {
    Scratch scratch;
    fs::copy_file(kOrv, scratch.Path("orv"));
    fs::permissions(scratch.Path("orv"), fs::perms::owner_all);
    const std::vector<std::string> args = {"e", "missing", "target", "#pw"};
    std::string terminal;
    {
        const Display none(nullptr, nullptr, "");
        terminal = RunProgram(kOrv, args, scratch.Dir()).output;
    }
    const Display display("offscreen", nullptr, "");
    const Outcome outcome = RunProgram(scratch.Path("orv"), args, scratch.Dir());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.output.rfind("Error: ", 0), 0u) << outcome.output;
    EXPECT_EQ(outcome.output, terminal);
}

}  // namespace
