// The desktop module in the test's own process, with dialog procedures and
// records of the test's own: what each service tells its caller, which the
// program's own procedure does not show.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QWidget>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "platform/posix/desktop.h"
#include "platform/posix/dialog_template.h"
#include "res/resource.h"
#include "tests/gui/robot.h"
#include "tests/scratch.h"

namespace fs = std::filesystem;

// Under LeakSanitizer: what Qt's system libraries never free is theirs (the
// list the program's own runs use too).
extern "C" const char* __lsan_default_options() { return "suppressions=" ORV_LEAK_SUPPRESSIONS; }

namespace {

const WindowServices* Desktop() {
    static const WindowServices* desktop = [] {
        void* module = dlopen(ORV_DESKTOP_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
        if (!module) return static_cast<const WindowServices*>(nullptr);
        const auto start = reinterpret_cast<decltype(&orv_desktop_start)>(dlsym(module, ORV_DESKTOP_ENTRY));
        return start ? start("offscreen") : nullptr;
    }();
    return desktop;
}

// Qt ends the program when no plugin answers to the platform's name, so the
// module returns none instead; the start of a plugin's name is no name.
TEST(ModuleStart, NoServicesForANameWithoutItsPlugin) {
    void* module = dlopen(ORV_DESKTOP_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr);
    const auto start = reinterpret_cast<decltype(&orv_desktop_start)>(dlsym(module, ORV_DESKTOP_ENTRY));
    ASSERT_NE(start, nullptr);
    for (const char* platform : {"x", "xc", "off", "o", "x;off", "offscreen-not", "wayland-not"})
        EXPECT_EQ(start(platform), nullptr) << platform;
}

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop = Desktop();
        ASSERT_NE(desktop, nullptr);
    }
    // Starts the robot on steps; what it saw is in Seen() afterwards.
    void Drive(const QStringList& steps) { StartRobot(steps, QString::fromStdString(scratch.Path("log"))); }
    std::vector<std::string> Seen(const std::string& word) const {
        std::vector<std::string> found;
        QFile log(QString::fromStdString(scratch.Path("log")));
        if (!log.open(QIODevice::ReadOnly)) return found;
        std::istringstream in(log.readAll().toStdString());
        for (std::string line; std::getline(in, line);)
            if (line.compare(0, word.size() + 1, word + " ") == 0) found.push_back(line.substr(word.size() + 1));
        return found;
    }
    const WindowServices* desktop = nullptr;
    Scratch scratch;
};

const DialogTemplate* TemplateOne() { return FindDialogTemplate(MAKEINTRESOURCE(IDD_PASSWORD)); }

// ---- The dialog -----------------------------------------------------------

struct Message {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool windowShown;
};
std::vector<Message> received;
const WindowServices* current = nullptr;
std::vector<std::string> checks;  // what the procedure found out on OK

INT_PTR CALLBACK Recorder(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    received.push_back({message, wParam, lParam, QApplication::activeModalWidget() != nullptr});
    if (message == WM_COMMAND && wParam == IDOK) {
        char text[256];
        const UINT length = current->getDlgItemText(dialog, IDE_PASSWORD, text, sizeof text);
        checks = {std::string(text, length), std::to_string(current->isDlgButtonChecked(dialog, IDB_ENCODE)),
                  std::to_string(current->isDlgButtonChecked(dialog, IDB_DECODE))};
        current->endDialog(dialog, 42);
    }
    return message == WM_INITDIALOG;
}

TEST_F(ModuleTest, DialogTellsItsProcedureOfEveryCommand) {
    current = desktop;
    received.clear();
    Drive({"expect QDialog Password:", "type ab", "key Escape", "close", "expect QDialog Password:", "click Decode",
           "key Return"});
    EXPECT_EQ(desktop->dialogBox(TemplateOne(), Recorder, 1234), 42);
    ASSERT_EQ(received.size(), 7u);
    // WM_INITDIALOG first, with the caller's parameter, before the dialog shows.
    EXPECT_EQ(received[0].message, UINT(WM_INITDIALOG));
    EXPECT_EQ(received[0].lParam, 1234);
    EXPECT_FALSE(received[0].windowShown);
    // Each typed character: EN_CHANGE in the upper half, the edit's id in the lower.
    for (int i : {1, 2}) {
        EXPECT_EQ(received[i].message, UINT(WM_COMMAND));
        EXPECT_EQ(received[i].wParam, MAKEWPARAM(IDE_PASSWORD, EN_CHANGE));
        EXPECT_NE(HIWORD(received[i].wParam), 0);
    }
    // Escape and the close box: IDCANCEL, and the dialog stays open.
    EXPECT_EQ(received[3].wParam, WPARAM(IDCANCEL));
    EXPECT_EQ(received[4].wParam, WPARAM(IDCANCEL));
    // The radio button's click, then Enter: exactly 1.
    EXPECT_EQ(received[5].wParam, WPARAM(IDB_DECODE));
    EXPECT_EQ(received[6].wParam, WPARAM(IDOK));
    EXPECT_EQ(checks, (std::vector<std::string>{"ab", "0", "1"}));
}

// The caption's buttons come from the styles as on the system: none
// without WS_SYSMENU (template 1 asks for context help, but has no system
// menu), a close box with it, the help button beside that when context
// help is asked for, the minimize box when WS_MINIMIZEBOX asks for it, and
// never a maximize box: a dialog's size is its template's.
TEST_F(ModuleTest, CaptionButtonsFollowTheSystemMenu) {
    current = desktop;
    struct Case {
        DWORD added, removed, removedEx;
        bool close, help, minimize;
    } cases[] = {
        {0, 0, 0, false, false, false},
        {WS_MINIMIZEBOX, 0, 0, false, false, false},
        {WS_SYSMENU, 0, 0, true, true, false},
        {WS_SYSMENU, DS_CONTEXTHELP, WS_EX_CONTEXTHELP, true, false, false},
        {WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.added) + " " + std::to_string(c.removed));
        DialogTemplate layout = *TemplateOne();
        layout.style = (layout.style | c.added) & ~c.removed;
        layout.exStyle &= ~c.removedEx;
        Drive({"expect QDialog Password:", "click OK"});
        EXPECT_EQ(desktop->dialogBox(&layout, Recorder, 0), 42);
        QFile log(QString::fromStdString(scratch.Path("log")));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(log.readAll()).split('\n');
        EXPECT_EQ(lines.contains("close-button"), c.close);
        EXPECT_EQ(lines.contains("help-button"), c.help);
        EXPECT_EQ(lines.contains("minimize-button"), c.minimize);
        EXPECT_FALSE(lines.contains("maximize-button"));  // a dialog of fixed size
    }
}

TEST_F(ModuleTest, OkButtonSendsOne) {
    current = desktop;
    received.clear();
    Drive({"expect QDialog Password:", "click Encode", "click OK"});
    EXPECT_EQ(desktop->dialogBox(TemplateOne(), Recorder, 0), 42);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().wParam, WPARAM(IDOK));
    EXPECT_EQ(checks, (std::vector<std::string>{"", "1", "0"}));
}

INT_PTR CALLBACK EndsAtOnce(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG) return FALSE;
    // The item services on the dialog before it shows.
    std::string long_text(300, 'x');
    checks.clear();
    checks.push_back(std::to_string(current->setDlgItemText(dialog, IDE_PASSWORD, long_text.c_str())));
    char text[256];
    checks.push_back(std::to_string(current->getDlgItemText(dialog, IDE_PASSWORD, text, sizeof text)));
    checks.push_back(std::to_string(std::strlen(text)));
    checks.push_back(std::to_string(current->getDlgItemText(dialog, IDE_PASSWORD, text, 1)) + "[" + text + "]");
    checks.push_back(std::to_string(current->setDlgItemText(dialog, 99, "x")));
    checks.push_back(std::to_string(current->getDlgItemText(dialog, 99, text, sizeof text)) + "[" + text + "]");
    checks.push_back(std::to_string(current->isDlgButtonChecked(dialog, IDB_ENCODE)) +
                     std::to_string(current->isDlgButtonChecked(dialog, IDB_DECODE)) +
                     std::to_string(current->isDlgButtonChecked(dialog, 99)));
    checks.push_back(std::to_string(current->getDlgItemText(dialog, IDB_ENCODE, text, sizeof text)) + "[" + text + "]");
    current->endDialog(dialog, 5);
    return TRUE;
}

TEST_F(ModuleTest, ItemServicesAndEndingBeforeShowing) {
    current = desktop;
    EXPECT_EQ(desktop->dialogBox(TemplateOne(), EndsAtOnce, 0), 5);
    EXPECT_EQ(checks, (std::vector<std::string>{"1", "255", "255", "0[]", "0", "0[]", "000", "6[Encode]"}));
    for (QWidget* window : QApplication::topLevelWidgets()) EXPECT_FALSE(window->isVisible());
}

// ---- Message boxes --------------------------------------------------------

TEST_F(ModuleTest, MessageBoxAnswers) {
    struct Case {
        UINT type;
        const char* step;
        int answer;
    } cases[] = {
        {MB_YESNOCANCEL, "click Yes", IDYES},    {MB_YESNOCANCEL, "click No", IDNO},
        {MB_YESNOCANCEL, "click Cancel", IDCANCEL}, {MB_YESNOCANCEL, "key Escape", IDCANCEL},
        {MB_YESNOCANCEL, "close", IDCANCEL},     {MB_YESNOCANCEL, "key Return", IDYES},
        {MB_OK, "key Return", IDOK},              {MB_ICONINFORMATION, "close", IDOK},
        {MB_OK, "key Escape", IDOK},
    };
    for (const Case& c : cases) {
        Drive({"expect QMessageBox Caption", c.step});
        EXPECT_EQ(desktop->messageBox("Text", "Caption", c.type), c.answer) << c.type << " " << c.step;
    }
}

// ---- The chooser ----------------------------------------------------------

struct Chooser {
    OPENFILENAMEA record{};
    char name[1024] = "";
    explicit Chooser(const char* filter, DWORD flags, DWORD size = sizeof name) {
        record.lStructSize = OPENFILENAME_SIZE_VERSION_400;
        record.lpstrFilter = filter;
        record.lpstrFile = name;
        record.nMaxFile = size;
        record.lpstrTitle = "Choose";
        record.Flags = flags;
    }
};

TEST_F(ModuleTest, ChooserFiltersByTheRecordsPatterns) {
    const std::string cwd = fs::current_path().string();
    fs::current_path(scratch.Dir());
    for (const char* file : {"a.txt", "b.text", "c.doc", "d"}) scratch.Write(file, std::string("x"));
    Chooser chooser("Text files(*.txt)\0*.txt;*.text\0All files(*.*)\0*.*\0", OFN_FILEMUSTEXIST);
    Drive({"expect QFileDialog Choose", "list", "key Escape"});
    EXPECT_EQ(desktop->getOpenFileName(&chooser.record), FALSE);
    EXPECT_EQ(Seen("filter"), (std::vector<std::string>{"Text files(*.txt)", "All files(*.*)"}));
    const std::vector<std::string> listed = Seen("listed");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].substr(0, 12), "a.txt|b.text");
    EXPECT_EQ(listed[0].find("c.doc"), std::string::npos);
    fs::current_path(cwd);
}

// Opened on a folder of ordinary files, the detail view shows each column
// whole: names, sizes up to hundreds of MiB, types, dates and times. And the
// window still fits a small screen.
TEST_F(ModuleTest, ChooserColumnsFitOrdinaryFiles) {
    const std::string cwd = fs::current_path().string();
    fs::current_path(scratch.Dir());
    scratch.Write("key file", std::string("key bytes\n"));
    scratch.Write("holiday letter 2026.txt", std::string("Dear all,\n"));
    fs::create_directory(scratch.Path("folder"));
    fs::resize_file(scratch.Write("recording of the meeting", std::string()), 300'000'000);  // sparse
    Chooser chooser("All files(*.*)\0*.*\0", OFN_FILEMUSTEXIST);
    Drive({"expect QFileDialog Choose", "list", "key Escape"});
    EXPECT_EQ(desktop->getOpenFileName(&chooser.record), FALSE);
    fs::current_path(cwd);
    const std::vector<std::string> columns = Seen("column");
    ASSERT_GE(columns.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        int column = -1, width = 0, needed = 0;
        ASSERT_EQ(std::sscanf(columns[i].c_str(), "%d %d %d", &column, &width, &needed), 3) << columns[i];
        EXPECT_GE(width, needed) << "column " << column;
    }
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(Seen("size").at(0).c_str(), "%d %d", &width, &height), 2);
    EXPECT_LE(width, 1024);
    EXPECT_LE(height, 768);
}

TEST_F(ModuleTest, ChooserWithoutFlagsTakesAnyName) {
    Chooser chooser("All files(*.*)\0*.*\0", 0);
    const std::string wanted = scratch.Path("no folder/new");
    Drive({"expect QFileDialog Choose", "type " + QString::fromStdString(wanted), "key Return"});
    EXPECT_EQ(desktop->getOpenFileName(&chooser.record), TRUE);
    EXPECT_STREQ(chooser.name, wanted.c_str());
}

TEST_F(ModuleTest, ChooserProposesTheRecordsName) {
    Chooser chooser("All files(*.*)\0*.*\0", 0);
    std::strcpy(chooser.name, "proposed");
    Drive({"expect QFileDialog Choose", "click Cancel"});
    EXPECT_EQ(desktop->getOpenFileName(&chooser.record), FALSE);
    EXPECT_EQ(Seen("name"), (std::vector<std::string>{"proposed"}));
    EXPECT_STREQ(chooser.name, "proposed");  // Cancel leaves the field alone
}

// A name that does not fit the record (with its zero) is refused with a
// box that says so, and the chooser stays open; one that just fits is taken.
// Cancel after the refusal is the user's, no failure.
TEST_F(ModuleTest, ChooserRefusesANameThatDoesNotFit) {
    const std::string file = scratch.Write("fits", std::string("x"));
    {
        Chooser chooser("All files(*.*)\0*.*\0", OFN_FILEMUSTEXIST, DWORD(file.size()));
        Drive({"expect QFileDialog Choose", "type " + QString::fromStdString(file), "key Return",
               "expect QMessageBox Choose", "key Return", "expect QFileDialog Choose", "key Escape"});
        EXPECT_EQ(desktop->getOpenFileName(&chooser.record), FALSE);
        EXPECT_EQ(desktop->commDlgExtendedError(), 0u);
        EXPECT_EQ(Seen("text"), (std::vector<std::string>{"The name is too long (at most " +
                                                          std::to_string(file.size() - 1) + " characters)."}));
    }
    Chooser chooser("All files(*.*)\0*.*\0", OFN_FILEMUSTEXIST, DWORD(file.size() + 1));
    Drive({"expect QFileDialog Choose", "type " + QString::fromStdString(file), "key Return"});
    EXPECT_EQ(desktop->getOpenFileName(&chooser.record), TRUE);
    EXPECT_STREQ(chooser.name, file.c_str());
}

}  // namespace
