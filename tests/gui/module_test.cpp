// The desktop module in the test's own process: what each service hands its
// caller, which a run of the program shows only through the bytes it writes.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QWidget>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "platform/posix/desktop.h"
#include "res/resource.h"
#include "tests/gui/robot.h"
#include "tests/scratch.h"

namespace fs = std::filesystem;

// Under LeakSanitizer: what Qt's system libraries never free is theirs (the
// list the program's own runs use too).
extern "C" const char* __lsan_default_options() { return "suppressions=" ORV_LEAK_SUPPRESSIONS; }

namespace {

// The module decides on Qt's offscreen platform, which counts as a display
// with the robot (linked into this test) there.
const WindowServices* Desktop() {
    static const WindowServices* desktop = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        void* module = dlopen(ORV_DESKTOP_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
        if (!module) return static_cast<const WindowServices*>(nullptr);
        const auto start = reinterpret_cast<decltype(&orv_desktop)>(dlsym(module, ORV_DESKTOP_ENTRY));
        return start ? start() : nullptr;
    }();
    return desktop;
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

// ---- The password dialog ---------------------------------------------------

// What the dialog hands back is what the user left in it: the field's text
// as UTF-8 and whether Encode is checked (the last radio button clicked
// counts). Escape and the close box leave it open with the text as it was;
// Enter from any control is OK; a key held down since before the dialog
// showed is not; the field stops taking letters once it holds the key's
// 255 bytes, keeping the letter that crosses the last one, with the caret
// after them (the key is then cut to 255 bytes, as the "#" word is); a
// paste keeps its first line; a NUL among the key's bytes is refused.
TEST_F(ModuleTest, PasswordDialogHandsBackWhatTheUserLeftInIt) {
    const QString longAscii(300, 'k'), longUmlauts(200, QChar(0xE4));
    struct Case {
        const char* what;
        QStringList steps;
        std::string password;
        bool encode;
    } cases[] = {
        {"Escape and the close box keep it open",
         {"type ab", "key Escape", "close", "expect QDialog Password:", "type cd", "click Decode", "key Return"},
         "abcd", false},
        {"Encode and OK", {"click Encode", "click OK"}, "", true},
        {"the last radio button clicked", {"click Decode", "click Encode", "key Return"}, "", true},
        {"neither checked", {"type x", "click OK"}, "x", false},
        {"Enter on OK", {"type x", "key Tab", "key Tab", "key Tab", "key Return"}, "x", false},
        {"a held Enter is not OK", {"held Return", "type z", "key Return"}, "z", false},
        {"beyond ASCII", {"type p\u00e4ss", "click OK"}, "p\xC3\xA4ss", false},
        {"cut to 255 bytes", {"paste " + longAscii, "click OK"}, std::string(255, 'k'), false},
        {"the caret after the cut", {"paste " + longAscii, "key Backspace", "type j", "click OK"},
         std::string(254, 'k') + "j", false},
        {"typed past the key", {"paste " + longAscii, "type j", "click OK"}, std::string(255, 'k'), false},
        {"keeps the letter that crosses byte 255", {"paste " + longUmlauts, "click OK"},
         longUmlauts.left(128).toStdString(), false},
        {"full after the letter that crosses", {"paste " + longUmlauts.left(127), "type \u00e4\u00e4", "click OK"},
         longUmlauts.left(128).toStdString(), false},
        {"a letter of four bytes", {"paste " + longAscii.left(254) + QString::fromUcs4(U"\U0001F511") + "k", "click OK"},
         std::string(254, 'k') + "\xF0\x9F\x94\x91", false},
        {"a lone half of a pair counts as the byte it becomes",
         {"paste " + QString(100, QChar(0xD800)) + longAscii, "click OK"},
         (QString(100, QChar(0xD800)) + longAscii.left(155)).toStdString(), false},
        {"a paste keeps its first line", {"type ab", "paste cd\r\nef\r\n", "click OK"}, "abcd", false},
        {"a paste's first line at the caret", {"type ab", "key Left", "paste c\nd", "type e", "click OK"}, "aceb",
         false},
        {"a NUL is refused, the dialog stays open",
         {"paste a" + QString(QChar(0)) + "b", "click OK", "expect QMessageBox Error", "key Return",
          "expect QDialog Password:", "key Tab", "type c", "click OK"},
         "c", false},
        {"a NUL past the key's bytes goes with them", {"type " + longAscii.left(255), "paste " + QString(QChar(0)), "click OK"},
         std::string(255, 'k'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Drive(QStringList{"expect QDialog Password:"} + c.steps);
        std::string password = "before";
        bool encode = !c.encode;
        ASSERT_TRUE(desktop->askPassword(password, encode));
        EXPECT_EQ(password, c.password);
        EXPECT_EQ(encode, c.encode);
    }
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
