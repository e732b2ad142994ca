// The program on the desktop, driven as a person would drive it, and
// compared byte for byte with the same choices made on the terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform.h"
#include "platform/posix/dialog_words.h"
#include "res/resource.h"
#include "platform/posix/desktop.h"
#include "tests/gui/desktop_run.h"
#include "tests/process.h"
#include "tests/x_server.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;
const std::string kOrv = ORV_PROGRAM;
const Bytes kSource = {0x00, 0x01, 0x61, 0x62, 0x63, 0x7F, 0x80, 0xFE, 0xFF, 0x0A};

// As the robot logs a text: line feeds as \n.
std::string Escaped(const std::string& text) {
    std::string escaped;
    for (char c : text) escaped += c == '\n' ? std::string("\\n") : c == '\\' ? std::string("\\\\") : std::string(1, c);
    return escaped;
}

// The lines the robot logged that start with word, without it.
std::vector<std::string> Seen(const RunResult& result, const std::string& word) {
    std::vector<std::string> found;
    for (const std::string& line : Lines(result.seen))
        if (line.compare(0, word.size() + 1, word + " ") == 0) found.push_back(line.substr(word.size() + 1));
    return found;
}

// What the same words make the program write with no display: "Error: TEXT"
// and a line feed (with the file and the reason for an error at a file:
// "Error: TEXT: FILE: REASON"), where the desktop shows TEXT in a box.
std::string OnTheTerminal(const Scratch& scratch, const std::vector<std::string>& args) {
    Environment environment;
    WithoutDisplay(environment);
    return RunProgram(kOrv, args, scratch.Dir()).output;
}

// The box's text of that line, which failed at file: the line less what it
// adds, the file and the reason.
std::vector<std::string> BoxOf(const std::string& terminalOutput, const std::string& file) {
    const std::string prefix = "Error: ";
    const std::size_t added = terminalOutput.rfind(": " + file + ": ");
    if (terminalOutput.compare(0, prefix.size(), prefix) != 0 || added == std::string::npos) return {terminalOutput};
    return {terminalOutput.substr(prefix.size(), added - prefix.size())};
}

// The bytes a run without any window writes for the same source and password.
Bytes CodedWithoutWindows(const Scratch& scratch, const std::string& password) {
    Environment environment;
    WithoutDisplay(environment);
    const Outcome outcome = RunProgram(kOrv, {"e", "source", "reference", "#" + password}, scratch.Dir());
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    return scratch.Read("reference");
}

struct Case {
    const char* what;
    Choices choices;
    int status;
    bool targetWritten;
    // A password beyond ASCII is its UTF-8 bytes on Linux, as the terminal
    // and the command line pass them, but its ANSI code page's on Windows.
    bool sameOnWindows = true;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class SameAsTheTerminal : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        scratch.Write("source", kSource);
        scratch.Write("key file", std::string("key bytes\n"));
        scratch.Write("empty", std::string());
        fs::create_directory(scratch.Path("folder"));
    }
    Scratch scratch;
};

// Each case runs on every layer there is; the desktop (and the Windows
// program, when the Windows tests run these) must write what the terminal
// writes, and end with the same status.
TEST_P(SameAsTheTerminal, WritesTheSameBytes) {
    const Case& c = GetParam();
    std::vector<std::unique_ptr<Layer>> layers;
    layers.push_back(TerminalLayer());
    layers.push_back(DesktopLayer());
    if (auto windows = WindowsLayer(); windows && c.sameOnWindows) layers.push_back(std::move(windows));
    std::vector<RunResult> results(layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) {
        fs::remove(scratch.Path("target"));
        fs::remove(scratch.Path("folder/target"));
        results[i] = layers[i]->Run(c.choices, scratch, c.choices.args.empty() ? "folder/target" : "target");
        EXPECT_EQ(results[i].status, c.status) << layers[i]->Name() << "\n" << results[i].output << results[i].seen;
        EXPECT_EQ(results[i].target.has_value(), c.targetWritten) << layers[i]->Name() << "\n" << results[i].seen;
    }
    for (std::size_t i = 1; i < layers.size(); ++i)
        EXPECT_EQ(results[i].target, results[0].target) << layers[i]->Name() << " and the terminal";
    if (c.targetWritten && c.choices.dialog) {
        // And the bytes are those of the same password given on the command
        // line: the key is its first 255 bytes whichever way it came, a
        // character that crosses the last one cut like any other.
        EXPECT_EQ(results[0].target, CodedWithoutWindows(scratch, c.choices.password));
    }
}

Choices CommandLine(const std::string& mode, const std::string& password, char order, bool tryToLeave = false) {
    Choices choices;
    choices.args = {mode, "source", "target", "-"};
    choices.dialog = true;
    choices.password = password;
    choices.order = order;
    choices.tryToLeave = tryToLeave;
    return choices;
}

Choices Interactive(char question) {
    Choices choices;
    choices.source = {"source"};
    choices.target = {"folder/target"};
    choices.question = question;
    return choices;
}

Choices WithPasswordFile(std::vector<std::string> names) {
    Choices choices = Interactive('y');
    choices.passwordFile = std::move(names);
    return choices;
}

Choices WithDialog(const std::string& password, char order) {
    Choices choices = Interactive('n');
    choices.dialog = true;
    choices.password = password;
    choices.order = order;
    return choices;
}

Choices Cancelled(Choices choices, const std::string& by) {
    choices.cancelBy = by;
    return choices;
}

Choices Refusing(Choices choices) {
    // (A folder's name is refused too, but a file dialog goes into the
    // folder instead of saying so: that is no choice to compare.)
    choices.source = {"missing", "source"};
    choices.target = {"nofolder/target", "folder/target"};  // a new name in a folder that exists
    return choices;
}

Choices SourceCancelled(const std::string& by) {
    Choices choices;
    choices.source = {""};
    choices.cancelBy = by;
    return choices;
}

Choices TargetCancelled(const std::string& by) {
    Choices choices;
    choices.source = {"source"};
    choices.target = {""};
    choices.cancelBy = by;
    return choices;
}

Choices PasswordFileCancelled() { return WithPasswordFile({""}); }

// The dialog of "-" comes before any file is opened.
Choices DialogBeforeTheFiles() {
    Choices choices = CommandLine("e", "pw", 0);
    choices.args[1] = "missing";
    choices.error = Message("source-not-open");
    return choices;
}

// Decoding over the password file would destroy the key.
Choices PasswordFileChosenAsTheTargetToo() {
    Choices choices = WithPasswordFile({"key file"});
    choices.target = {"key file"};
    choices.error = Message("password-file-is-target");
    return choices;
}

Choices SameFileChosenTwice() {
    Choices choices = WithDialog("", 0);
    choices.target = {"source"};
    choices.error = Message("same-file");
    return choices;
}

Choices MissingPasswordFile() {
    Choices choices = WithPasswordFile({"no such key"});  // this chooser takes names that do not exist
    choices.error = Message("password-file-not-open");
    return choices;
}

const std::string kLong(300, 'k');
// count two-byte letters (é): 128 or more, and the key's 255 bytes end
// inside the 128th. Windows's code page 1252 holds é in one byte.
std::string TwoByteLetters(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "\xC3\xA9";
    return text;
}

// A run that shows windows, up to an error box: the dialog of "-", then the
// missing source; and the same failure where no window was asked for.
const std::vector<std::string> kDialogThenError = {"e", "missing", "target", "-"};
const std::vector<std::string> kDialogThenErrorScript = {"expect QDialog Password:", "type pw", "click OK",
                                                         "expect QMessageBox Error", "key Return"};
const std::vector<std::string> kNoWindow = {"e", "missing", "target", "#pw"};

INSTANTIATE_TEST_SUITE_P(
    Runs, SameAsTheTerminal,
    ::testing::Values(
        Case{"DashEncode", CommandLine("d", "secret", 'e'), 0, true},
        Case{"DashDecodeAfterEscapeAndCloseBox", CommandLine("e", "p\xC3\xA4sswort", 'd', true), 0, true, false},
        Case{"DashAsciiAfterEscapeAndCloseBox", CommandLine("e", "password", 'd', true), 0, true},
        Case{"DashNeitherOrderEmptyPassword", CommandLine("e", "", 0), 0, true},
        Case{"DashNeitherOrder", CommandLine("e", "secret", 0), 0, true},
        Case{"DashBeforeTheFilesAreOpened", DialogBeforeTheFiles(), 1, false},
        Case{"DashLongPasswordIsCut", CommandLine("e", kLong, 'e'), 0, true},
        Case{"DashLongPasswordIsCutInsideItsLastLetter", CommandLine("e", TwoByteLetters(128), 'e'), 0, true, false},
        Case{"DashLongerPasswordIsCutInsideALetter", CommandLine("e", TwoByteLetters(300), 'd'), 0, true, false},
        Case{"YesAndAPasswordFile", WithPasswordFile({"key file"}), 0, true},
        Case{"YesAndAnEmptyPasswordFile", WithPasswordFile({"empty"}), 0, true},
        Case{"NoAndTheDialog", WithDialog("typed", 'd'), 0, true},
        Case{"NoAndAnEmptyDialog", WithDialog("", 'e'), 0, true},
        Case{"ChoosersRefuseAndStayOpen", Refusing(WithDialog("x", 'e')), 0, true},
        Case{"PasswordFileChosenAsTheTargetToo", PasswordFileChosenAsTheTargetToo(), 1, false},
        Case{"SameFileChosenTwice", SameFileChosenTwice(), 1, false},
        Case{"SourceCancelledByEscape", SourceCancelled("key Escape"), 0, false},
        Case{"SourceCancelledByButton", SourceCancelled("click Cancel"), 0, false},
        Case{"TargetCancelledByCloseBox", TargetCancelled("close"), 0, false},
        Case{"QuestionCancelled", Cancelled(Interactive('c'), "click Cancel"), 0, false},
        Case{"QuestionClosedByEscape", Cancelled(Interactive('c'), "key Escape"), 0, false},
        Case{"QuestionClosedByCloseBox", Cancelled(Interactive('c'), "close"), 0, false},
        Case{"PasswordFileCancelled", PasswordFileCancelled(), 0, false},
        Case{"MissingPasswordFileIsReported", MissingPasswordFile(), 1, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override { scratch.Write("source", kSource); }
    Scratch scratch;
};

TEST_F(DesktopTest, UsageBoxAndQuestionShowTheirTextsAsTheyAre) {
    Choices choices = Interactive('c');
    choices.cancelBy = "click Cancel";
    fs::create_directory(scratch.Path("folder"));
    const RunResult run = DesktopLayer()->Run(choices, scratch, "folder/target");
    ASSERT_EQ(run.status, 0) << run.seen;
    const std::vector<std::string> texts = Seen(run, "text");
    ASSERT_EQ(texts.size(), 2u) << run.seen;
    EXPECT_EQ(texts[0], Escaped(Golden("usage.txt")));
    EXPECT_EQ(texts[1], Golden("question.txt"));
    // Plain text both, the information icon (1) on the usage box only, and
    // the buttons of each style.
    EXPECT_EQ(Seen(run, "format"), (std::vector<std::string>{"0", "0"}));
    EXPECT_EQ(Seen(run, "icon"), (std::vector<std::string>{"1", "0"}));
    std::vector<std::string> buttons = Seen(run, "button");
    std::sort(buttons.begin() + 1, buttons.end());
    EXPECT_EQ(buttons, (std::vector<std::string>{"OK", "Cancel", "No", "Yes"}));
}

TEST_F(DesktopTest, ErrorBoxIsPlainWithOneButton) {
    // Markup in a name stays as it is.
    Choices choices = CommandLine("e", "pw", 0);
    choices.args[1] = "<b>missing</b>";
    choices.error = Message("source-not-open");
    const RunResult run = DesktopLayer()->Run(choices, scratch, "target");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Seen(run, "text"), BoxOf(OnTheTerminal(scratch, {"e", "<b>missing</b>", "target", "#pw"}), "<b>missing</b>"));
    EXPECT_EQ(Seen(run, "icon"), (std::vector<std::string>{"0"}));
    EXPECT_EQ(Seen(run, "button"), (std::vector<std::string>{"OK"}));
}

// The chooser shows the record's filter by its name and lists every file,
// with a dot in its name or not; no name is proposed.
TEST_F(DesktopTest, ChooserFilterMatchesEveryName) {
    scratch.Write("no dot", std::string("x"));
    scratch.Write("with.dot", std::string("x"));
    const RunResult run = DesktopLayer()->Run(SourceCancelled("key Escape"), scratch, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Seen(run, "filter"), (std::vector<std::string>{"All files(*.*)"}));
    EXPECT_EQ(Seen(run, "name"), (std::vector<std::string>{""}));
    EXPECT_EQ(Seen(run, "listed"), (std::vector<std::string>{"no dot|source|with.dot"}));
}

// A chosen name of 1024 bytes or more does not fit the record: the chooser
// says so and stays open, as the terminal's chooser asks again (the user
// chose a file, not to stop). 1023 bytes fit.
TEST_F(DesktopTest, NameTooLongForTheRecordIsRefusedAndAskedAgain) {
    // A folder whose full path, with "/" and a one-letter name, is 1023 bytes.
    std::string deep = scratch.Dir();
    while (deep.size() + 1 + 200 + 2 < 1023) deep += "/" + std::string(200, 'd');
    deep += "/" + std::string(1023 - deep.size() - 3, 'e');
    fs::create_directories(deep);
    const std::string longest = deep + "/s", tooLong = deep + "/so";
    ASSERT_EQ(longest.size(), 1023u);
    fs::copy_file(scratch.Path("source"), longest);
    fs::copy_file(scratch.Path("source"), tooLong);
    fs::create_directory(scratch.Path("folder"));
    Choices choices = WithDialog("pw", 'e');
    choices.source = {tooLong, longest};
    const RunResult run = DesktopLayer()->Run(choices, scratch, "folder/target");
    EXPECT_EQ(run.status, 0) << run.seen;
    EXPECT_EQ(Seen(run, "text").at(1), "The name is too long (at most 1023 characters).") << run.seen;
    EXPECT_EQ(run.target, CodedWithoutWindows(scratch, "pw"));
}

// Template 1 on the screen: the masked field across the top, "Encode" with
// its text left of its circle, "Decode" the other way, neither checked, the
// wide OK button below, the focus in the field.
TEST_F(DesktopTest, PasswordDialogIsTemplateOne) {
    const RunResult run = RunOnDesktop({"e", "source", "target", "-"},
                                       {"expect QDialog Password:", "type pw", "click OK"}, scratch, "target");
    ASSERT_EQ(run.status, 0) << run.seen;
    EXPECT_EQ(Seen(run, "focus"), (std::vector<std::string>{"QLineEdit"}));
    const std::vector<std::string> lines = Lines(run.seen);
    // No caption buttons: the template asks for context help, but without
    // WS_SYSMENU the system gives the dialog neither that nor a close box.
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "help-button"), lines.end());
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "close-button"), lines.end());
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(Seen(run, "size").at(0).c_str(), "%d %d", &width, &height), 2);
    int x, y, w, h, echo;
    ASSERT_EQ(std::sscanf(Seen(run, "edit").at(0).c_str(), "%d %d %d %d %d", &x, &y, &w, &h, &echo), 5);
    EXPECT_EQ(echo, 2);  // QLineEdit::Password
    EXPECT_EQ(x, 0);
    EXPECT_EQ(w, width);
    EXPECT_LT(y + h, height / 3);
    const std::vector<std::string> radios = Seen(run, "radio");
    ASSERT_EQ(radios.size(), 2u);
    int circle[2], label[2], checked[2], left[2];
    char text[2][16];
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(std::sscanf(radios[std::size_t(i)].c_str(), "%d %d %d %d %d %d %d %15s", &left[i], &y, &w, &h,
                              &circle[i], &label[i], &checked[i], text[i]),
                  8);
    EXPECT_STREQ(text[0], "Encode");
    EXPECT_STREQ(text[1], "Decode");
    EXPECT_GT(circle[0], label[0]);  // BS_LEFTTEXT
    EXPECT_LT(circle[1], label[1]);
    EXPECT_LT(left[0], left[1]);
    EXPECT_EQ(checked[0] + checked[1], 0);
    ASSERT_EQ(std::sscanf(Seen(run, "push").at(0).c_str(), "%d %d %d %d", &x, &y, &w, &h), 4);
    EXPECT_GT(w, width * 9 / 10);
    EXPECT_GT(y, height / 2);
    EXPECT_EQ(run.target, CodedWithoutWindows(scratch, "pw"));

    // Every control where its dialog units put it: the units scale by the
    // same factor across (a quarter of the base width) and down (an eighth
    // of the base height), give or take a pixel of rounding.
    const double across = double(width) / kPasswordWords.width, down = double(height) / kPasswordWords.height;
    const std::vector<std::string> controls = {Seen(run, "edit").at(0), radios[0], radios[1], Seen(run, "push").at(0)};
    ASSERT_EQ(kPasswordWords.items[4].text, nullptr);  // four controls
    for (int i = 0; i < 4; ++i) {
        const DialogPlace& item = kPasswordWords.items[i];
        ASSERT_EQ(std::sscanf(controls[std::size_t(i)].c_str(), "%d %d %d %d", &x, &y, &w, &h), 4);
        EXPECT_NEAR(x, item.x * across, 1.5) << item.text;
        EXPECT_NEAR(y, item.y * down, 1.5) << item.text;
        EXPECT_NEAR(w, item.width * across, 1.5) << item.text;
        EXPECT_NEAR(h, item.height * down, 1.5) << item.text;
    }
}

// The keyboard alone, as tests/golden/dialog-keys.txt says the system's
// dialog manager takes it (the Windows tests hold orv.exe to the same
// table): each radio button a tab stop until one is checked, arrows that
// check as they move. Then Return is OK, and the last one checked counts.
TEST_F(DesktopTest, KeyboardWalksTheDialogAsTheSystemDoes) {
    std::vector<std::string> script = {"expect QDialog Password:", "type pw"}, walk;
    std::ifstream table(ORV_DIALOG_KEYS);
    ASSERT_TRUE(table) << ORV_DIALOG_KEYS;
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#') continue;
        const std::string key = line.substr(0, line.find(' '));
        script.push_back("key " + key);
        script.push_back("state " + key);
        walk.push_back(line);
    }
    ASSERT_FALSE(walk.empty());
    script.push_back("key Return");
    const RunResult run = RunOnDesktop({"e", "source", "target", "-"}, script, scratch, "target");
    ASSERT_EQ(run.status, 0) << run.seen;
    EXPECT_EQ(Seen(run, "state"), walk);
    EXPECT_EQ(run.target, CodedWithoutWindows(scratch, "pw"));
}

// As a package installs them: the program in bin/, the module in its folder
// under the same prefix (lib/<multiarch>/orv/).
TEST_F(DesktopTest, ModuleIsFoundWhereThePackagePutsIt) {
    Scratch installed;
    fs::create_directories(installed.Path("bin"));
    fs::create_directories(installed.Path(ORV_INSTALLED_MODULE_DIR));
    fs::copy_file(kOrv, installed.Path("bin/orv"));
    fs::copy_file(ORV_DESKTOP_MODULE_FILE, installed.Path(ORV_INSTALLED_MODULE_DIR "/orv-gui.so"));
    fs::permissions(installed.Path("bin/orv"), fs::perms::owner_all);
    const RunResult run = RunOnDesktop(kDialogThenError, kDialogThenErrorScript, scratch, "target",
                                       installed.Path("bin/orv"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Seen(run, "text"), BoxOf(OnTheTerminal(scratch, kNoWindow), "missing"));
}

// Qt ends the program when no plugin answers to the platform it is told
// (QT_QPA_PLATFORM): a name that is only part of a plugin's, or is none,
// leaves the run on the terminal, exactly as with no display, even where
// the robot makes the offscreen platform count. (These names are no display
// to the look for one; a name it does ask about, with no plugin, is
// ProgramLoads.TerminalWhereNoPluginHasThePlatformsName.)
TEST_F(DesktopTest, APlatformWithoutItsPluginLeavesTheRunOnTheTerminal) {
    const std::string terminal = OnTheTerminal(scratch, kDialogThenError);
    for (const char* platform : {"x", "xc", "off", "o", "x;off", "offscreen-not", "wayland-not"}) {
        SCOPED_TRACE(platform);
        Environment environment;
        WithoutDisplay(environment);
        environment.Set("QT_QPA_PLATFORM", platform);
        environment.Set("LD_PRELOAD", ORV_ROBOT);
        const Outcome outcome = RunProgram(kOrv, kDialogThenError, scratch.Dir());
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.output, terminal);
    }
}

// A file of the module's name next to the program that is no module of
// orv's (another build's, a library that loads) is passed over, without a
// word, for the module where the package puts it.
TEST_F(DesktopTest, AModuleWithoutTheEntryIsPassedOverForTheInstalledOne) {
    Scratch installed;
    fs::create_directories(installed.Path("bin"));
    fs::create_directories(installed.Path(ORV_INSTALLED_MODULE_DIR));
    fs::copy_file(kOrv, installed.Path("bin/orv"));
    fs::permissions(installed.Path("bin/orv"), fs::perms::owner_all);
    fs::copy_file(ORV_OTHER_MODULE_FILE, installed.Path("bin/orv-gui.so"));
    fs::copy_file(ORV_DESKTOP_MODULE_FILE, installed.Path(ORV_INSTALLED_MODULE_DIR "/orv-gui.so"));
    const RunResult run = RunOnDesktop(kDialogThenError, kDialogThenErrorScript, scratch, "target",
                                       installed.Path("bin/orv"));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(Seen(run, "text"), BoxOf(OnTheTerminal(scratch, kNoWindow), "missing")) << run.output;
    EXPECT_EQ(run.output.find("orv-gui"), std::string::npos) << run.output;
}

// No window is larger than the screen's room: on a screen of 1280 x 800 at
// twice the scale (640 x 400 for Qt), the usage text is scrolled in its box
// and the chooser is made smaller, each with its buttons on the screen.
TEST_F(DesktopTest, WindowsFitASmallScreenAtTwiceTheScale) {
    XServer server({"1280x800x24"});
    if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
    std::optional<ServerWatch> watch(server);
    Environment environment;
    environment.Set("QT_SCALE_FACTOR", "2");
    // The text that no longer fits is read from the keyboard too: Tab
    // reaches it, Page Down scrolls it, and Return still means OK.
    const RunResult run = RunOnDesktop({}, {"expect QMessageBox ORV - TALVEN(IK) CODING ENGINE", "scrolled", "key Tab",
                                            "key PgDown", "scrolled", "key Return",
                                            "expect QFileDialog Open source file", "key Escape"},
                                       scratch, "target", "", server.Display());
    if (watch->Lost()) GTEST_SKIP() << "the private X server was lost";
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(Seen(run, "within-screen"), (std::vector<std::string>{"1", "1"})) << run.seen;
    EXPECT_EQ(Seen(run, "text"), (std::vector<std::string>{Escaped(Golden("usage.txt"))})) << run.seen;
    const std::vector<std::string> scrolled = Seen(run, "scrolled");  // "VALUE MAX", before and after
    ASSERT_EQ(scrolled.size(), 2u) << run.seen;
    int before = -1, after = -1, most = -1;
    std::sscanf(scrolled[0].c_str(), "%d %d", &before, &most);
    std::sscanf(scrolled[1].c_str(), "%d", &after);
    EXPECT_EQ(before, 0) << run.seen;
    EXPECT_GT(most, 0) << run.seen;
    EXPECT_GT(after, 0) << run.seen;
}

// A run that asked for no window shows none, whatever display there is:
// its message goes to standard error as on the terminal, the run ends by
// itself (a script started from a desktop's terminal never waits for a
// click), and the desktop module is not even loaded.
TEST_F(DesktopTest, CommandLineRunShowsNoWindow) {
    const std::string terminal = OnTheTerminal(scratch, kNoWindow);
    ASSERT_EQ(terminal, FileErrorLine("source-not-open", "missing", ENOENT));
    for (const std::vector<std::string>& args :
         {kNoWindow, {"e", "source", "target"}, {"e", "source", "target", "-", "x"}}) {
        SCOPED_TRACE(args.size());
        Environment environment;
        environment.Set("LD_DEBUG", "files");
        const RunResult run = RunOnDesktop(args, {}, scratch, "target");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.seen, "");
        EXPECT_NE(run.output.find("Error: "), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("orv-gui"), std::string::npos) << run.output;
        EXPECT_FALSE(run.target);
    }
}

// The watch the tests above turn a lost server into a skip by: a server
// that ends as the run ends (its failure then the server's) is lost however
// short the moment before Lost() is asked, and one that lived, with a
// cookie or without, is not.
TEST(ServerWatch, SaysLostOnlyOfAServerThatEnded) {
    for (const std::string cookie : {"", "0123456789abcdef0123456789abcdef"}) {
        SCOPED_TRACE(cookie);
        XServer lives({"640x480x24"}, cookie);
        if (lives.Display().empty()) GTEST_SKIP() << "no Xvfb";
        ServerWatch watchOfLiving(lives);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const bool lost = watchOfLiving.Lost();
        // Lost as the watch is there for (it ended, or another took its socket).
        if (lost && !(lives.Alive() && fs::exists("/tmp/.X11-unix/X" + lives.Number())))
            GTEST_SKIP() << "the private X server was lost";
        EXPECT_FALSE(lost);
    }
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        XServer ends;
        if (ends.Display().empty()) GTEST_SKIP() << "no Xvfb";
        ServerWatch watch(ends);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ends.Stop();
        EXPECT_TRUE(watch.Lost());
    }
}

// A DISPLAY that answers gets the windows, on a real X server; the same
// DISPLAY once its server is gone gets the terminal.
// A command-line run that asked for no window shows none there either, and
// ends by itself with its message on standard error.
TEST_F(DesktopTest, RealXServer) {
    XServer server;
    if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
    std::optional<ServerWatch> watch(server);
    const RunResult run = RunOnDesktop(kDialogThenError, kDialogThenErrorScript, scratch, "target", "", server.Display());
    if (watch->Lost()) GTEST_SKIP() << "the private X server was lost";
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(Seen(run, "text"), BoxOf(OnTheTerminal(scratch, kNoWindow), "missing")) << run.output;
    watch.emplace(server);
    const RunResult quiet = RunOnDesktop(kNoWindow, {}, scratch, "target", "", server.Display());
    if (watch->Lost()) GTEST_SKIP() << "the private X server was lost";
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.output, OnTheTerminal(scratch, kNoWindow));
    EXPECT_EQ(quiet.seen, "");
    server.Stop();
    if (!server.NumberHeld()) GTEST_SKIP() << "another X server took the number";
    const RunResult gone = RunOnDesktop(kDialogThenError, {}, scratch, "target", "", server.Display());
    EXPECT_EQ(gone.status, 1);
    EXPECT_EQ(gone.output, OnTheTerminal(scratch, kDialogThenError));
    EXPECT_EQ(gone.seen, "");
}

// Standard error closed (2>&-): the X connection would take its number,
// and what Qt writes to standard error (its logging, here turned on for
// its platform) would go into the X stream, which the server then takes
// for requests; the run waited for ever and no window came. The program
// fills the closed descriptors first, so the windows come as ever.
TEST_F(DesktopTest, RealXServerWithStandardErrorClosed) {
    XServer server;
    if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
    Environment environment;
    environment.Set("QT_LOGGING_RULES", "qt.qpa.*=true");
    Limits closed;
    closed.closed = {2};
    ServerWatch watch(server);
    const RunResult run =
        RunOnDesktop(kDialogThenError, kDialogThenErrorScript, scratch, "target", "", server.Display(), true, closed);
    if (watch.Lost()) GTEST_SKIP() << "the private X server was lost";
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(Seen(run, "text"), BoxOf(OnTheTerminal(scratch, kNoWindow), "missing")) << run.output << run.seen;
    EXPECT_FALSE(run.target);
}

// An X server that checks cookies admits the program with the right one:
// the windows. Without a cookie, or with a stale one (after su, a broken
// ssh -X), it refuses the program, which then runs on the terminal exactly
// as with no display, rather than being ended by Qt.
TEST_F(DesktopTest, RealXServerThatChecksCookies) {
    Scratch keys;
    const std::string cookie = "right cookie 16b", stale = "stale cookie 16b";
    XServer server({"800x600x24"}, cookie);
    if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
    const std::string number = server.Display().substr(1);
    WriteXAuthority(keys.Path("right"), {{256, HostName(), number, cookie}});
    WriteXAuthority(keys.Path("stale"), {{256, HostName(), number, stale}});
    const std::string terminal = OnTheTerminal(scratch, kDialogThenError);
    struct Case {
        const char* what;
        std::string authority;
        bool desktop;
    } cases[] = {
        {"right cookie", keys.Path("right"), true},
        {"stale cookie", keys.Path("stale"), false},
        {"no cookie", keys.Path("none"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Environment environment;
        environment.Set("XAUTHORITY", c.authority);
        ServerWatch watch(server);
        const RunResult run = RunOnDesktop(kDialogThenError,
                                           c.desktop ? kDialogThenErrorScript : std::vector<std::string>{}, scratch,
                                           "target", "", server.Display());
        if (watch.Lost()) GTEST_SKIP() << "the private X server was lost";
        EXPECT_EQ(run.status, 1);
        if (c.desktop) {
            EXPECT_EQ(Seen(run, "text"), BoxOf(OnTheTerminal(scratch, kNoWindow), "missing")) << run.output;
        } else {
            EXPECT_EQ(run.output, terminal);
            EXPECT_EQ(run.seen, "");
        }
    }
}

// Under the sanitizers their runtime writes reports of its own to standard
// error, after the program's last word.
#if defined(__has_feature)
#define ORV_HAS_FEATURE(feature) __has_feature(feature)
#else
#define ORV_HAS_FEATURE(feature) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || ORV_HAS_FEATURE(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Without XDG_RUNTIME_DIR (after su, in a bare session) Qt would warn on
// standard error and make a runtime folder in the temporary folder for
// good: a desktop run says nothing of it and leaves nothing there, through
// every kind of window; on a real X server it prints nothing at all (Qt's
// offscreen platform has lines of its own about what it can't do).
TEST_F(DesktopTest, NoRuntimeFolderLeftAndNoWordOfQts) {
    XServer server;
    fs::create_directory(scratch.Path("folder"));
    std::vector<std::string> displays = {""};
    if (!server.Display().empty()) displays.push_back(server.Display());
    for (const std::string& display : displays) {
        SCOPED_TRACE(display.empty() ? "offscreen" : display);
        Scratch temporary;
        Environment environment;
        environment.Set("TMPDIR", temporary.Dir());
        fs::remove(scratch.Path("folder/target"));
        ServerWatch watch(server);
        const RunResult run =
            RunOnDesktop({}, DesktopScript(WithDialog("pw", 'e'), ""), scratch, "folder/target", "", display, false);
        if (!display.empty() && watch.Lost()) GTEST_SKIP() << "the private X server was lost";
        EXPECT_EQ(run.status, 0) << run.seen;
        EXPECT_EQ(run.output.find("XDG_RUNTIME_DIR"), std::string::npos) << run.output;
        if (!display.empty() && !kSanitized) {
            EXPECT_EQ(run.output, "");
        }
        EXPECT_EQ(run.target, CodedWithoutWindows(scratch, "pw"));
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(temporary.Dir())) left.push_back(entry.path().string());
        EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
    }
}

// An X display of the test's own that passes its first client on to a real
// server and keeps every later one waiting without a word: a server that
// stopped answering (stopped, a frozen link) between the program's look at
// it, which it passes, and Qt's start. It listens where the X library looks
// first (BindFreeXSocket).
class AnswersOnce {
public:
    explicit AnswersOnce(const XServer& server) : real_("/tmp/.X11-unix/X" + server.Number()) {
        listener_ = BindFreeXSocket(number_);
        listen(listener_, 8);
        thread_ = std::thread([this] { Serve(); });
    }
    ~AnswersOnce() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    std::string Display() const { return ":" + std::to_string(number_); }
    // Whether a second client has come, and waits, within the time-out.
    bool SecondClientWaits(std::chrono::seconds timeout) const {
        for (const auto deadline = std::chrono::steady_clock::now() + timeout; clients_ < 2; usleep(10000))
            if (std::chrono::steady_clock::now() > deadline) return false;
        return true;
    }

private:
    void Serve() {
        std::vector<int> waiting;
        int client = -1, server = -1;  // the first client and its real server while they talk
        while (!stop_) {
            pollfd ready[3] = {{listener_, POLLIN, 0}, {client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(ready, 3, 20) <= 0) continue;
            if (ready[0].revents & POLLIN) {
                const int next = accept(listener_, nullptr, nullptr);
                if (next >= 0 && clients_++ == 0) {
                    client = next;
                    server = ConnectToTheRealServer();
                } else if (next >= 0) {
                    waiting.push_back(next);
                }
            }
            if (!Pass(ready[1], client, server) || !Pass(ready[2], server, client)) {
                close(client);
                close(server);
                client = server = -1;
            }
        }
        for (const int fd : waiting) close(fd);
        if (client >= 0) close(client);
        if (server >= 0) close(server);
    }
    int ConnectToTheRealServer() const {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, real_.c_str(), sizeof address.sun_path - 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << real_;
        return fd;
    }
    // Passes on what came in from one side; false once that side is done.
    static bool Pass(const pollfd& ready, int from, int to) {
        if (from < 0 || !(ready.revents & (POLLIN | POLLHUP | POLLERR))) return true;
        char bytes[1 << 16];
        const ssize_t got = read(from, bytes, sizeof bytes);
        return got > 0 && send(to, bytes, std::size_t(got), MSG_NOSIGNAL) == got;
    }

    std::string real_;
    int number_ = 0;
    int listener_ = -1;
    std::atomic<int> clients_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Qt may wait for ever while it starts, for a display that stopped
// answering since the program found it answering. Without XDG_RUNTIME_DIR
// the run has its own runtime folder meanwhile: Ctrl-C or kill still end
// the run at once, as they would without it, and the folder goes with it.
TEST_F(DesktopTest, EndedWhileQtWaitsForItsDisplayLeavesNoRuntimeFolder) {
    XServer server;
    if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const AnswersOnce display(server);
        Scratch temporary;
        Environment environment;
        WithoutDisplay(environment);
        environment.Set("DISPLAY", display.Display());
        environment.Set("TMPDIR", temporary.Dir());
        environment.Unset("XDG_RUNTIME_DIR");
        ServerWatch watch(server);
        RunningProgram run(kOrv, {"e", "source", "target", "-"}, scratch.Dir());
        // The second client is Qt, which by then has been given the folder.
        const bool waits = display.SecondClientWaits(std::chrono::seconds(30));
        if (!waits && watch.Lost()) GTEST_SKIP() << "the private X server was lost";
        ASSERT_TRUE(waits);
        run.Signal(signal);
        const Outcome outcome = run.Finish();
        if (watch.Lost()) GTEST_SKIP() << "the private X server was lost";
        EXPECT_EQ(outcome.signal, signal) << outcome.output;
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(temporary.Dir())) left.push_back(entry.path().string());
        EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
        EXPECT_FALSE(fs::exists(scratch.Path("target")));
    }
}

// The X server goes away during a watched run (killed, a dropped ssh -X):
// Qt's X library then ends the program itself with exit. The existing
// target, written in place, is discarded all the same: what was coded so
// far would pass for a whole coded file. (A new target has no name until it
// is whole, so it leaves nothing whatever ends the run.)
TEST_F(DesktopTest, XServerGoneDuringAWatchedRunLeavesNoTarget) {
    XServer server;
    if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
    constexpr std::size_t kPiece = 64 * 1024;
    const Bytes data = RandomBytes(100 * kPiece, 12);  // 100 pieces 50 ms apart: 5 s
    scratch.Write("target", ToBytes("the file that was there"));
    SlowPipe pipe(scratch.Path("pipe"), data, kPiece, 50);
    // Once the progress window is up (after a second of coding) and 2 MiB are
    // in the target, the server is ended.
    bool killed = false;
    std::thread killer([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (std::error_code e; std::chrono::steady_clock::now() < deadline; usleep(5000)) {
            if (fs::exists(scratch.Path("target"), e) && fs::file_size(scratch.Path("target"), e) >= 2u << 20 &&
                !e) {
                server.Stop();
                killed = true;
                return;
            }
        }
    });
    const RunResult run = RunOnDesktop({"e", "pipe", "target", "-"},
                                       {"expect QDialog Password:", "type pw", "click Encode", "click OK",
                                        "expect QDialog Coding:", "gone Coding:"},
                                       scratch, "target", "", server.Display());
    killer.join();
    ASSERT_TRUE(killed) << run.output << run.seen;
    EXPECT_NE(run.seen.find("window QDialog Coding:"), std::string::npos) << run.seen;
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_FALSE(run.target) << run.target->size() << " bytes left";
}

}  // namespace
