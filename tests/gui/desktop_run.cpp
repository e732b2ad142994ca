/*
 * Turns one set of choices into a run of the program on the terminal, under Wine or on the
 * desktop, and brings back its status, output and target bytes in one shape, so that runs can be
 * compared. The terminal is answered prompt by prompt while the program runs; the other two layers
 * first write the whole run down as steps, which a driver or a preloaded robot then carries out.
 * What a run needs from its surroundings goes through Environment, which changes this test
 * process's own variables for the child to inherit and puts them back when it goes out of scope.
 * It must therefore be alive when the program is started.
 */
#include "tests/gui/desktop_run.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/process.h"
#include "tests/wine_path.h"

namespace fs = std::filesystem;

namespace {

const std::string kOrv = ORV_PROGRAM;
const std::string kRobot = ORV_ROBOT;

// No target and an empty target are different results: a missing file, or no name at all, gives
// nullopt, while a file of no bytes gives an empty vector.
std::optional<std::vector<std::uint8_t>> ReadTarget(const Scratch& scratch, const std::string& name) {
    if (name.empty() || !scratch.Exists(name)) return std::nullopt;
    return scratch.Read(name);
}

// A file that can't be opened reads as empty text, so a run in which no log was written has
// nothing seen rather than a failure here.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class Terminal : public Layer {
public:
    std::string Name() const override { return "terminal"; }

    // The prompts are answered in the order the program asks them, each awaited before its line is
    // typed. The environment is declared before the session, so it is restored only after the
    // session is destroyed.
    RunResult Run(const Choices& choices, const Scratch& scratch, const std::string& targetName) override {
        Environment environment;
        WithoutDisplay(environment);
        TerminalSession session(kOrv, choices.args, scratch.Dir());
        Choose(session, "Open source file: ", choices.source);
        Choose(session, "Open target file: ", choices.target);
        if (choices.question) {
            EXPECT_TRUE(session.Expect("[y/n/c] "));
            session.TypeLine(std::string(1, choices.question));
        }
        Choose(session, "Open password file: ", choices.passwordFile);
        if (choices.dialog) {
            EXPECT_TRUE(session.Expect("Password: "));
            session.TypeLine(choices.password);
            EXPECT_TRUE(session.Expect("[e/d] "));
            // Neither order is an empty line, since this prompt must be answered even when nothing
            // is chosen.
            session.TypeLine(choices.order ? std::string(1, choices.order) : "");
        }
        const Outcome outcome = session.Finish();
        return {outcome.status, ReadTarget(scratch, targetName), outcome.output, ""};
    }

private:
    // Waits for the prompt once per name, so a refused name must bring the same prompt again:
    // {"missing", "source"} expects it twice. An empty name is typed as an empty line, which is
    // Cancel here. An empty list expects no prompt.
    static void Choose(TerminalSession& session, const std::string& prompt, const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            EXPECT_TRUE(session.Expect(prompt)) << prompt;
            session.TypeLine(name);
        }
    }
};

class Windows : public Layer {
public:
    Windows(std::string exe, std::string driver) : exe_(std::move(exe)), driver_(std::move(driver)) {}
    std::string Name() const override { return "windows"; }

    RunResult Run(const Choices& given, const Scratch& scratch, const std::string& targetName) override {
        // The system's chooser moves the current folder to where each choice
        // was made, and opens there next time; a person then names the file
        // in the first folder by its whole path, and so does this.
        Choices choices = given;
        // The loop changes the copy through pointers to its three lists. Empty names stay empty,
        // because made into paths they would no longer mean Cancel.
        for (auto* names : {&choices.source, &choices.target, &choices.passwordFile})
            for (std::string& name : *names)
                if (!name.empty() && name[0] != '/') name = scratch.Path(name);
        std::vector<std::string> words = {driver_, WinePath(exe_), Tail(choices.args)};
        for (const std::string& step : Steps(choices)) words.push_back(step);
        const Outcome outcome = RunProgram("/usr/bin/wine", words, scratch.Dir());
        return {outcome.status, ReadTarget(scratch, targetName), outcome.output, ""};
    }

private:
    // Joins the arguments into the single word the driver takes before the steps: {"e", "source",
    // "target", "-"} becomes "e source target -". Nothing is quoted, so an argument must hold no
    // space of its own.
    static std::string Tail(const std::vector<std::string>& args) {
        std::string tail;
        for (const std::string& arg : args) tail += (tail.empty() ? "" : " ") + arg;
        return tail;
    }

    // Only the last name is expected to be taken: {"missing", "source"} gives a refused= step and
    // then a choose= step, each with the chooser's title and the Wine path after a bar.
    static void Choose(std::vector<std::string>& steps, const std::string& title, const std::vector<std::string>& names) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i].empty())
                steps.push_back("cancel=" + title);
            else
                steps.push_back((i + 1 < names.size() ? "refused=" : "choose=") + title + "|" + WinePath(names[i]));
        }
    }

    // The steps stand in the order the windows appear, and a window that the choices don't reach
    // gets no step. The box and question steps carry the expected text as well as the title.
    static std::vector<std::string> Steps(const Choices& choices) {
        std::vector<std::string> steps;
        if (choices.args.empty()) steps.push_back("box=ORV - TALVEN(IK) CODING ENGINE|" + Golden("usage.txt"));
        Choose(steps, "Open source file", choices.source);
        Choose(steps, "Open target file", choices.target);
        // The answer is given as the message box's result: 6 for Yes, 7 for No, and 2 for Cancel,
        // which any other letter falls to.
        if (choices.question)
            steps.push_back(std::string("answer=Question:|") +
                            (choices.question == 'y' ? "6" : choices.question == 'n' ? "7" : "2") + "|" + Golden("question.txt"));
        Choose(steps, "Open password file", choices.passwordFile);
        if (choices.dialog) {
            steps.push_back("initial");
            steps.push_back("password=" + choices.password);
            // After typing, so that a field emptied by Escape would show.
            if (choices.tryToLeave) steps.push_back("refuse");
            if (choices.order) steps.push_back(choices.order == 'e' ? "check=101" : "check=102");
            steps.push_back("ok");
        }
        if (!choices.error.empty()) steps.push_back("box=Error|" + choices.error);
        return steps;
    }

    std::string exe_, driver_;
};

class Desktop : public Layer {
public:
    explicit Desktop(std::string shotsDir) : shotsDir_(std::move(shotsDir)) {}
    std::string Name() const override { return "desktop"; }

    RunResult Run(const Choices& choices, const Scratch& scratch, const std::string& targetName) override {
        return RunOnDesktop(choices.args, DesktopScript(choices, shotsDir_), scratch, targetName);
    }

private:
    std::string shotsDir_;
};

// name: none for a window that README shows no picture of.
void Shot(std::vector<std::string>& script, const std::string& shotsDir, const std::string& name) {
    // With the folder "shots" and the name "question" the step is "shot shots/linux-question.png".
    // An empty folder turns all pictures off.
    if (!shotsDir.empty() && !name.empty()) script.push_back("shot " + shotsDir + "/linux-" + name + ".png");
}

// Writes the steps for one chooser. {"missing", "source"} becomes: expect the chooser, list it,
// type the first name, dismiss the message, expect the chooser again, type the second name.
void Choose(std::vector<std::string>& script, const std::string& title, const std::vector<std::string>& names,
            const Choices& choices, const std::string& shotsDir, const std::string& shotName) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        script.push_back("expect QFileDialog " + title);
        // Listed and pictured only on the first turn; later turns meet the same chooser, still
        // open after a refusal.
        if (i == 0) {
            script.push_back("list");
            Shot(script, shotsDir, shotName);
        }
        if (names[i].empty()) {
            script.push_back(choices.cancelBy);
            continue;
        }
        // What is in the field is replaced; a long name is pasted, as a
        // person would, a short one typed.
        script.push_back("key Ctrl+A");
        // The length is counted in bytes: 80 are still typed, 81 are pasted.
        script.push_back((names[i].size() > 80 ? "paste " : "type ") + names[i]);
        script.push_back("key Return");
        if (i + 1 < names.size()) {  // refused: the chooser says why and stays open
            // The message box bears the chooser's own title, so only the class tells the two
            // windows apart. It must be closed before the next turn can expect the chooser.
            script.push_back("expect QMessageBox " + title);
            script.push_back("key Return");
        }
    }
}

}  // namespace

std::vector<std::string> DesktopScript(const Choices& choices, const std::string& shotsDir) {
    std::vector<std::string> script;
    if (choices.args.empty()) {
        script.push_back("expect QMessageBox ORV - TALVEN(IK) CODING ENGINE");
        Shot(script, shotsDir, "usage-box");
        script.push_back("click OK");
    }
    Choose(script, "Open source file", choices.source, choices, shotsDir, "source-chooser");
    Choose(script, "Open target file", choices.target, choices, shotsDir, "");
    if (choices.question) {
        script.push_back("expect QMessageBox Question:");
        Shot(script, shotsDir, "question");
        script.push_back(choices.question == 'y'   ? "click Yes"
                         : choices.question == 'n' ? "click No"
                                                   : choices.cancelBy);
    }
    Choose(script, "Open password file", choices.passwordFile, choices, shotsDir, "");
    if (choices.dialog) {
        script.push_back("expect QDialog Password:");
        // Both ways out are tried while the dialog is up, and the same dialog must then still be
        // there to take the password.
        if (choices.tryToLeave) {
            script.push_back("key Escape");
            script.push_back("close");
            script.push_back("expect QDialog Password:");
        }
        script.push_back((choices.password.size() > 80 ? "paste " : "type ") + choices.password);
        if (choices.order) script.push_back(choices.order == 'e' ? "click Encode" : "click Decode");
        script.push_back("expect QDialog Password:");
        // Taken after the password and the order are in, so the picture shows the dialog filled
        // in.
        Shot(script, shotsDir, "password-dialog");
        // Enter in the edit field and a click on OK are the same command.
        script.push_back(choices.order == 'd' ? "key Return" : "click OK");
    }
    if (!choices.error.empty()) {
        script.push_back("expect QMessageBox Error");
        Shot(script, shotsDir, "error-box");
        script.push_back("key Return");
    }
    return script;
}

// Sets up the folders, the script and the variables, runs the program to its end, and only then
// reads the target and the log. An empty program means the build's own, and an empty xDisplay
// means offscreen.
RunResult RunOnDesktop(const std::vector<std::string>& args, const std::vector<std::string>& script,
                       const Scratch& scratch, const std::string& targetName, const std::string& program,
                       const std::string& xDisplay, bool runtimeDir, const Limits& limits) {
    // The robot's files and a home of the run's own live beside the scratch
    // folder's files, so that they are no part of what the choosers list.
    Scratch own;
    const std::string home = own.Path("home"), runtime = own.Path("runtime");
    fs::create_directory(home);
    fs::create_directory(runtime);
    // Replaces whatever mode the umask left: Qt wants a runtime folder that is open to its owner
    // alone, and warns about any other.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    {
        // The stream lives in a block of its own, so the script is flushed and closed before the
        // program starts and reads it.
        std::ofstream out(own.Path("script"));
        for (const std::string& step : script) out << step << '\n';
    }
    Environment environment;
    // Clears every display first, then sets the one wanted, so the session the tests are started
    // from can't lend the run its own.
    WithoutDisplay(environment);
    if (xDisplay.empty())
        environment.Set("QT_QPA_PLATFORM", "offscreen");
    else
        environment.Set("DISPLAY", xDisplay);
    environment.Set("HOME", home);
    if (runtimeDir)
        environment.Set("XDG_RUNTIME_DIR", runtime);
    else
        environment.Unset("XDG_RUNTIME_DIR");
    // These would take precedence over HOME, and files written through them would escape the check
    // of the home folder below.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        environment.Unset(name);
    environment.Set("LD_PRELOAD", kRobot);
    // Under the sanitizers: what Qt's system libraries never free is theirs.
    const char* leaks = getenv("LSAN_OPTIONS");
    // Added after the options already given, with a colon between, so those are kept.
    environment.Set("LSAN_OPTIONS", std::string(leaks ? leaks : "") + ":suppressions=" ORV_LEAK_SUPPRESSIONS);
    environment.Set("ORV_ROBOT_SCRIPT", own.Path("script"));
    environment.Set("ORV_ROBOT_LOG", own.Path("log"));
    const Outcome outcome = RunProgram(program.empty() ? kOrv : program, args, scratch.Dir(), limits);
    RunResult result{outcome.status, ReadTarget(scratch, targetName), outcome.output, ReadText(own.Path("log"))};
    // The program keeps no settings: nothing may appear in the user's home.
    std::vector<std::string> written;
    // Goes into subfolders too, so the failure names each file as well as the folders made for it.
    for (const auto& entry : fs::recursive_directory_iterator(home)) written.push_back(entry.path().string());
    EXPECT_TRUE(written.empty()) << "written under HOME: " << ::testing::PrintToString(written);
    return result;
}

std::unique_ptr<Layer> TerminalLayer() { return std::make_unique<Terminal>(); }

std::unique_ptr<Layer> WindowsLayer() {
    const char* exe = getenv("ORV_WINDOWS_EXE");
    const char* driver = getenv("ORV_WINDOWS_DRIVER");
    // Both variables are needed; with either one unset there is no layer, and the caller must test
    // for null.
    if (!exe || !driver) return nullptr;
    return std::make_unique<Windows>(exe, driver);
}
std::unique_ptr<Layer> DesktopLayer(std::string shotsDir) { return std::make_unique<Desktop>(std::move(shotsDir)); }

Environment::~Environment() {
    // Undone last change first, because a name may be saved twice. If QT_QPA_PLATFORM was "xcb",
    // then unset, then set to "offscreen", the list holds "xcb" and then nullopt; going backwards
    // unsets it and then restores "xcb". Going forwards would leave it unset.
    for (auto at = saved_.rbegin(); at != saved_.rend(); ++at) {
        if (at->second)
            setenv(at->first.c_str(), at->second->c_str(), 1);
        else
            unsetenv(at->first.c_str());
    }
}

// Must run before the change it saves for. The value is copied, since getenv's pointer may not
// outlive the next setenv, and nullopt keeps a variable that was unset apart from one that was
// empty.
void Environment::Save(const std::string& name) {
    const char* value = getenv(name.c_str());
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
}

void Environment::Set(const std::string& name, const std::string& value) {
    Save(name);
    setenv(name.c_str(), value.c_str(), 1);
}

void Environment::Unset(const std::string& name) {
    Save(name);
    unsetenv(name.c_str());
}

// QT_QPA_PLATFORM goes too, since it can name a platform that needs no display. The three stay
// unset for as long as the caller's environment lives, unless set again.
void WithoutDisplay(Environment& environment) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.Unset(name);
}
