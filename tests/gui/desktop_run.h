// One run of the program, described once by the choices a person makes, and
// carried out on each window layer: the desktop (offscreen Qt, driven by the
// robot) and the terminal (a pseudo-terminal). More layers (the Windows
// build) are further implementations of Layer.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/expected.h"
#include "tests/process.h"
#include "tests/scratch.h"

struct Choices {
    std::vector<std::string> args;  // none: the run without words
    // The names typed into each chooser in turn: all but the last are
    // refused (and typed again), the last is taken; an empty last name is
    // Cancel. Empty lists: the chooser is not reached.
    std::vector<std::string> source, target, passwordFile;
    char question = 0;  // 'y', 'n' or 'c', or 0 when not asked
    // The password dialog, when reached.
    bool dialog = false;
    std::string password;
    char order = 0;  // 'e', 'd', or 0 for neither
    // Ways out that change nothing on the way: Escape and the close box
    // before typing (the desktop only: the terminal has neither).
    bool tryToLeave = false;
    std::string error;  // the error box that closes the run, if any
    std::string cancelBy = "key Escape";  // on the desktop: "key Escape", "click Cancel" or "close"
};

struct RunResult {
    int status = -1;
    std::optional<std::vector<std::uint8_t>> target;  // the target's bytes, if it exists
    std::string output;                               // what the program wrote (the terminal's screen)
    std::string seen;                                 // the desktop: what the robot saw
};

class Layer {
public:
    virtual ~Layer() = default;
    virtual std::string Name() const = 0;
    // Runs the choices in scratch's folder; the target is read from targetName.
    virtual RunResult Run(const Choices& choices, const Scratch& scratch, const std::string& targetName) = 0;
};

std::unique_ptr<Layer> TerminalLayer();
// The Windows program under Wine, its windows worked by the Windows tests'
// driver; null unless ORV_WINDOWS_EXE and ORV_WINDOWS_DRIVER name them (the
// Windows tests run these cases so, inside their Wine session).
std::unique_ptr<Layer> WindowsLayer();
// shotsDir: when not empty, a picture of every window is saved there.
std::unique_ptr<Layer> DesktopLayer(std::string shotsDir = "");

// The robot's script for choices (for tests that write their own steps too).
std::vector<std::string> DesktopScript(const Choices& choices, const std::string& shotsDir);
// Runs the program on the desktop with a robot script of the test's own.
// program: another copy of the program than the build's; xDisplay: an X
// server's DISPLAY to run on instead of offscreen; runtimeDir false: without
// XDG_RUNTIME_DIR, as after su; limits: the run's own (descriptors closed, say).
RunResult RunOnDesktop(const std::vector<std::string>& args, const std::vector<std::string>& script,
                       const Scratch& scratch, const std::string& targetName, const std::string& program = "",
                       const std::string& xDisplay = "", bool runtimeDir = true, const Limits& limits = {});

// Environment variables for the runs this test process starts, restored after.
class Environment {
public:
    Environment() = default;
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    void Set(const std::string& name, const std::string& value);
    void Unset(const std::string& name);

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    void Save(const std::string& name);
};

// An environment without any display: the terminal layer.
void WithoutDisplay(Environment& environment);
