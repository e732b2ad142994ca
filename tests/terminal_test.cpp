// What only the terminal has: the password typed without echo and the
// order asked in words, Ctrl-C, Ctrl-D and Ctrl-Z, the usage text written
// out, the chooser that names a folder or a name too long, and the run with
// no terminal at all. The
// choices that every layer shares are the desktop tests' (tests/gui), which
// run them on the terminal, the desktop and the Windows program alike.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/expected.h"
#include "tests/process.h"
#include "tests/scratch.h"

namespace {

const std::string kOrv = ORV_PROGRAM;

// On the terminal a message box is its caption, ": " and its text.
const std::string kUsageShown = "ORV - TALVEN(IK) CODING ENGINE: " + Golden("usage.txt") + "\n";
const std::string kQuestionShown = "Question: " + Golden("question.txt");

const char kEndOfInput[] = "\x04";  // Ctrl-D
const char kInterrupt[] = "\x03";   // Ctrl-C
const char kSuspend[] = "\x1a";     // Ctrl-Z

std::string Unix(std::string screen) {
    for (std::size_t at; (at = screen.find("\r\n")) != std::string::npos;) screen.erase(at, 1);
    return screen;
}

// One text awaited on the screen and what is typed then: a line, a control
// key, or nothing.
struct Step {
    std::string prompt;
    std::optional<std::string> typed;
};

// Runs the steps in turn; false when a prompt does not come.
bool Converse(TerminalSession& session, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        if (!session.Expect(step.prompt)) {
            ADD_FAILURE() << "no \"" << step.prompt << "\" on the screen:\n" << session.Screen();
            return false;
        }
        if (!step.typed) continue;
        if (*step.typed == kEndOfInput || *step.typed == kInterrupt)
            session.TypeKeys(*step.typed);
        else
            session.TypeLine(*step.typed);
    }
    return true;
}

class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch.Write("source file", source);  // a chooser's name may hold blanks
        scratch.Write("source", source);
    }

    Scratch scratch;
    const Bytes source = {0x00, 0x01, 0x61, 0x62, 0x63};
    const std::vector<std::string> dialogWords = {"e", "source", "target", "-"};
};

TEST_F(TerminalTest, ShowsTheUsageTextFirst) {
    TerminalSession session(kOrv, {}, scratch.Dir());
    ASSERT_TRUE(session.Expect("Open source file: "));
    EXPECT_EQ(Unix(session.Screen()).substr(0, kUsageShown.size()), kUsageShown);
    session.TypeLine("");
    EXPECT_EQ(session.Finish().status, 0);
}

// A folder is no file to choose: on the terminal the chooser refuses its
// name and asks again (a window's chooser opens the folder instead).
TEST_F(TerminalTest, ChoosersRefuseAFolder) {
    std::filesystem::create_directory(scratch.Path("folder"));
    TerminalSession session(kOrv, {}, scratch.Dir());
    ASSERT_TRUE(Converse(session, {{"Open source file: ", "folder"},
                                   {"Open source file: ", "source file"},
                                   {"Open target file: ", "folder"},
                                   {"Open target file: ", "folder/new target"},
                                   {kQuestionShown, std::nullopt},
                                   {"[y/n/c] ", "n"},
                                   {"Password: ", "pw"},
                                   {"[e/d] ", "d"}}));
    EXPECT_EQ(session.Finish().status, 0);
    EXPECT_EQ(scratch.Read("folder/new target"), Coded(source, ToBytes("pw")));
}

// A name too long for the record (1024 characters or more) is refused with
// a line that says so, and asked for again: the user did not choose to
// stop. 1023 characters is taken.
TEST_F(TerminalTest, ChoosersRefuseANameTooLong) {
    std::string folder;  // with "/t", 1023 characters
    while (folder.size() + 2 + 200 < 1023) folder += (folder.empty() ? "" : "/") + std::string(200, 'd');
    folder += "/" + std::string(1023 - folder.size() - 3, 'e');
    std::filesystem::create_directories(scratch.Path(folder));
    const std::string longest = folder + "/t";
    ASSERT_EQ(longest.size(), 1023u);
    const std::string refused = "The name is too long (at most 1023 characters).\r\n";
    TerminalSession session(kOrv, {}, scratch.Dir());
    ASSERT_TRUE(Converse(session, {{"Open source file: ", std::string(1024, 's')},
                                   {refused + "Open source file: ", "source file"},
                                   {"Open target file: ", longest + "x"},
                                   {refused + "Open target file: ", longest},
                                   {"[y/n/c] ", "n"},
                                   {"Password: ", "pw"},
                                   {"[e/d] ", "e"}}));
    EXPECT_EQ(session.Finish().status, 0);
    EXPECT_EQ(scratch.Read(longest), Coded(source, ToBytes("pw")));
}

// A line that ends in CR LF (pasted from a Windows text, or typed on a
// terminal that sends both) is the line without them: the names chosen, the
// answer to the question, the password and the order.
TEST_F(TerminalTest, ALineEndingInCrLfIsTheLineWithoutThem) {
    const std::string crLf = "\x16\r\n";  // Ctrl-V: the carriage return reaches the program as it is
    TerminalSession session(kOrv, {}, scratch.Dir());
    const std::pair<std::string, std::string> steps[] = {
        {"Open source file: ", "source"}, {"Open target file: ", "target"}, {"[y/n/c] ", "n"},
        {"Password: ", "pw"},             {"[e/d] ", "e"},
    };
    for (const auto& [prompt, typed] : steps) {
        ASSERT_TRUE(session.Expect(prompt)) << session.Screen();
        session.TypeKeys(typed + crLf);
    }
    EXPECT_EQ(session.Finish().status, 0);
    EXPECT_EQ(scratch.Read("target"), Coded(source, ToBytes("pw")));
}

// Ctrl-D in a chooser or at the question is a way out like Cancel: the run
// ends with nothing written and no error.
TEST_F(TerminalTest, EndOfInputEndsTheRunWithNothingCreated) {
    const std::vector<Step> files = {{"Open source file: ", "source file"}, {"Open target file: ", "target"}};
    const std::vector<std::vector<Step>> runs = {
        {{"Open source file: ", kEndOfInput}},
        {files[0], {"Open target file: ", kEndOfInput}},
        {files[0], files[1], {"[y/n/c] ", kEndOfInput}},
        {files[0], files[1], {"[y/n/c] ", "y"}, {"Open password file: ", kEndOfInput}},
    };
    for (const auto& steps : runs) {
        SCOPED_TRACE(steps.back().prompt);
        TerminalSession session(kOrv, {}, scratch.Dir());
        ASSERT_TRUE(Converse(session, steps));
        const Outcome outcome = session.Finish();
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(Unix(outcome.output).find("Error"), std::string::npos);
        EXPECT_FALSE(scratch.Exists("target"));
    }
}

// The password dialog of "-": the password is typed without echo, the
// order is asked with echo, in a letter or a word of either case, and again
// until the answer is one of them.
TEST_F(TerminalTest, DialogHidesThePasswordAndTakesTheOrderInWords) {
    struct Case {
        std::vector<std::string> choices;
        std::string typed;
        Bytes key;
    } cases[] = {
        {{"decode"}, "secret", ToBytes("secret")},
        {{"D"}, std::string(300, 'q'), Bytes(255, 'q')},
        {{"x", "e"}, "pw", ToBytes("pw")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.substr(0, 10) + "/" + c.choices.back());
        TerminalSession session(kOrv, dialogWords, scratch.Dir());
        ASSERT_TRUE(session.Expect("Password:"));
        EXPECT_FALSE(session.Echoes());
        session.TypeLine(c.typed);
        for (const std::string& choice : c.choices) {
            ASSERT_TRUE(session.Expect("Encode or Decode? [e/d]"));
            EXPECT_TRUE(session.Echoes());
            session.TypeLine(choice);
        }
        const Outcome outcome = session.Finish();
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.output.find(c.typed), std::string::npos) << outcome.output;
        EXPECT_EQ(scratch.Read("target"), Coded(source, c.key));
    }
}

// The key is the first 255 bytes of what was typed, as of the "#" word:
// every byte counts whatever the locale says it spells, and a character of
// several bytes that crosses the last one is cut like any other.
TEST_F(TerminalTest, DialogKeyIsTheTypedBytesCutAsTheHashWordIs) {
    const std::string e = "\xC3\xA9", b0 = "\xB0";
    std::string e128, a254b0b0 = std::string(254, 'a') + b0 + b0;
    for (int i = 0; i < 128; ++i) e128 += e;
    struct Case {
        const char* locale;
        std::string typed;
        Bytes key;
    } cases[] = {
        // In the C locale 0xB0 is a byte of its own, in a Latin-1 one a letter.
        {"C", std::string(300, '\xB0'), Bytes(255, 0xB0)},
        {"C", a254b0b0, ToBytes(a254b0b0.substr(0, 255))},
        {"C.UTF-8", a254b0b0, ToBytes(a254b0b0.substr(0, 255))},
        // 128 two-byte letters: the 255th byte is the first of the 128th.
        {"C.UTF-8", e128, ToBytes(e128.substr(0, 255))},
        {"C", e128, ToBytes(e128.substr(0, 255))},
        {"C.UTF-8", std::string(254, 'k'), Bytes(254, 'k')},
        {"C.UTF-8", std::string(255, 'k'), Bytes(255, 'k')},
        {"C", std::string(256, 'k'), Bytes(255, 'k')},
        {"C.UTF-8", "p" + e + "ss", ToBytes("p" + e + "ss")},
        // Control bytes other than the line's own keys are bytes too.
        {"C.UTF-8", "a\x01\x1b[Db", ToBytes("a\x01\x1b[Db")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.typed.size()) + " bytes from " +
                     std::to_string(static_cast<unsigned char>(c.typed.back())));
        Limits limits;
        limits.environment = {std::string("LC_ALL=") + c.locale};
        TerminalSession session(kOrv, dialogWords, scratch.Dir(), false, limits);
        ASSERT_TRUE(Converse(session, {{"Password: ", c.typed}, {"[e/d] ", "e"}}));
        EXPECT_EQ(session.Finish().status, 0);
        EXPECT_EQ(scratch.Read("target"), Coded(source, c.key));
        const Outcome byHash = RunProgram(kOrv, {"e", "source", "by hash", "#" + c.typed}, scratch.Dir(), limits);
        EXPECT_EQ(byHash.status, 0) << byHash.output;
        EXPECT_EQ(scratch.Read("by hash"), scratch.Read("target"));
    }
}

// A NUL byte typed among those the key keeps would end the key before it,
// unseen: the password is refused and asked again. One past them is cut
// with the rest.
TEST_F(TerminalTest, DialogRefusesANulByteWithinTheKey) {
    const std::string nul(1, '\0');
    struct Case {
        std::string typed;
        bool refused;
        Bytes key;
    } cases[] = {
        {"ab" + nul + "cd", true, ToBytes("again")},
        {nul, true, ToBytes("again")},
        {std::string(254, 'a') + nul, true, ToBytes("again")},
        {std::string(255, 'a') + nul + "b", false, Bytes(255, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.typed.size()) + " bytes");
        TerminalSession session(kOrv, dialogWords, scratch.Dir());
        std::vector<Step> steps = {{"Password: ", c.typed}};
        if (c.refused) steps.push_back({"Error: " + Message("password-unusable") + "\r\nPassword: ", "again"});
        steps.push_back({"[e/d] ", "e"});
        ASSERT_TRUE(Converse(session, steps));
        const Outcome outcome = session.Finish();
        EXPECT_EQ(outcome.status, 0) << outcome.output;
        EXPECT_EQ(scratch.Read("target"), Coded(source, c.key));
    }
}

// Ctrl-C and Ctrl-D in the dialog: the echo is back, and the file is not
// coded under a password nobody chose.
TEST_F(TerminalTest, DialogLeftCodesNothing) {
    for (const std::string& keys : {std::string("half") + kInterrupt, std::string(kEndOfInput)}) {
        SCOPED_TRACE(keys.back() == kInterrupt[0] ? "Ctrl-C" : "Ctrl-D");
        TerminalSession session(kOrv, dialogWords, scratch.Dir());
        ASSERT_TRUE(session.Expect("Password:"));
        session.TypeKeys(keys);
        const Outcome outcome = session.Finish();
        if (keys.back() == kInterrupt[0]) {
            EXPECT_NE(outcome.status, 0);
        } else {
            EXPECT_EQ(outcome.status, 1);
            EXPECT_NE(outcome.output.find("Error: " + Message("password-not-asked")), std::string::npos);
        }
        EXPECT_TRUE(session.Echoes());
        EXPECT_FALSE(scratch.Exists("target"));
    }
}

// Ctrl-Z at the hidden prompt gives the shell its terminal back as it was;
// after fg, echo is off again and the prompt is shown anew before anything
// more is read (what was typed before the stop went with the line).
TEST_F(TerminalTest, DialogStoppedAndResumedHidesThePasswordAgain) {
    // valgrind goes on running a program that raises SIGTSTP, never stopped
    // (as it does a program of a few lines that only does that).
    if (std::getenv("ORV_RUN_UNDER")) GTEST_SKIP() << "a program under a checker can't be stopped";
    TerminalSession session(kOrv, dialogWords, scratch.Dir(), true);
    ASSERT_TRUE(session.Expect("Password: "));
    EXPECT_FALSE(session.Echoes());
    session.TypeKeys(std::string("sec") + kSuspend);
    ASSERT_TRUE(session.Expect("[stopped]")) << session.Screen();
    EXPECT_TRUE(session.Echoes());
    session.TypeLine("fg");
    ASSERT_TRUE(session.Expect("Password: "));
    EXPECT_FALSE(session.Echoes());
    session.TypeLine("secret");
    ASSERT_TRUE(Converse(session, {{"[e/d] ", "e"}}));
    const Outcome outcome = session.Finish();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output.find("sec"), std::string::npos) << outcome.output;
    EXPECT_EQ(scratch.Read("target"), Coded(source, ToBytes("secret")));
}

// The caller's signals stay the caller's at the hidden prompt: with SIGINT
// ignored Ctrl-C does nothing, and with SIGTSTP ignored Ctrl-Z does
// nothing, even under a shell that would stop the job; neither throws away
// what was typed before it, and echo is back at the end.
TEST_F(TerminalTest, IgnoredSignalsStayIgnoredAtTheHiddenPrompt) {
    struct Case {
        int signal;
        const char* key;
        bool asJob;
    };
    for (const Case& c : {Case{SIGINT, kInterrupt, false}, Case{SIGTSTP, kSuspend, true}}) {
        SCOPED_TRACE(c.signal);
        Limits limits;
        limits.ignoredSignals = {c.signal};
        TerminalSession session(kOrv, dialogWords, scratch.Dir(), c.asJob, limits);
        ASSERT_TRUE(session.Expect("Password: "));
        session.TypeKeys(std::string("sec") + c.key);
        session.TypeLine("ret");
        ASSERT_TRUE(Converse(session, {{"[e/d] ", "e"}}));
        const Outcome outcome = session.Finish();
        EXPECT_EQ(outcome.status, 0) << outcome.output;
        EXPECT_EQ(outcome.output.find("[stopped]"), std::string::npos) << outcome.output;
        EXPECT_TRUE(session.Echoes());
        EXPECT_EQ(scratch.Read("target"), Coded(source, ToBytes("secret")));
        std::remove(scratch.Path("target").c_str());
    }
}

// Where no shell looks after the program's jobs, Ctrl-Z cannot stop it:
// what was typed is gone with the line, and the prompt is asked anew on a
// line of its own.
TEST_F(TerminalTest, CtrlZThatCannotStopAsksAgainOnANewLine) {
    if (std::getenv("ORV_RUN_UNDER")) GTEST_SKIP() << "a program under a checker can't be stopped";
    TerminalSession session(kOrv, dialogWords, scratch.Dir());
    ASSERT_TRUE(session.Expect("Password: "));
    session.TypeKeys(std::string("sec") + kSuspend);
    ASSERT_TRUE(session.Expect("\r\nPassword: ")) << session.Screen();
    EXPECT_FALSE(session.Echoes());
    session.TypeLine("secret");
    ASSERT_TRUE(Converse(session, {{"[e/d] ", "e"}}));
    const Outcome outcome = session.Finish();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output.find("Password: Password:"), std::string::npos) << outcome.output;
    EXPECT_EQ(scratch.Read("target"), Coded(source, ToBytes("secret")));
}

// ---- The error line on standard error ----------------------------------------

// A name comes from outside and may hold what would drive the terminal: on
// a terminal it is shown as the progress line shows it, each control as
// "?"; into a file or a pipe it goes as it was given, as cp writes it.
TEST(ErrorLine, NamesItsFileSafelyOnATerminalAndExactlyElsewhere) {
    Scratch scratch;
    const std::string name = "bad\x1b]0;title\x07\nname";
    TerminalSession session(kOrv, {"e", name, "target", "#pw"}, scratch.Dir());
    const Outcome shown = session.Finish();
    EXPECT_EQ(shown.status, 1);
    EXPECT_EQ(Unix(shown.output), FileErrorLine("source-not-open", "bad?]0;title??name", ENOENT));
    const Outcome written = RunProgram(kOrv, {"e", name, "target", "#pw"}, scratch.Dir());
    EXPECT_EQ(written.status, 1);
    EXPECT_EQ(written.output, FileErrorLine("source-not-open", name, ENOENT));
}

// The reason is the system's, in the user's language and characters, as
// the system's own tools say it; the program's text stays its own.
TEST(ErrorLine, TheReasonIsInTheUsersLanguage) {
    Scratch scratch;
    scratch.Write("source", ToBytes("some bytes"));
    // Made by the system's tool itself, not under the checker the program may run under.
    const std::string make = "localedef -i de_DE -f UTF-8 '" + scratch.Path("de_DE.UTF-8") + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no German locale to make";
    if (access("/usr/share/locale/de/LC_MESSAGES/libc.mo", R_OK) != 0) GTEST_SKIP() << "no German system messages";
    Limits german;
    // The C library loses a copy of LOCPATH, which the checkers are told of.
    german.environment = {"LOCPATH=" + scratch.Dir(), "LC_ALL=de_DE.UTF-8",
                          "LSAN_OPTIONS=print_suppressions=0:suppressions=" ORV_C_LIBRARY_LEAKS ".supp",
                          "VALGRIND_OPTS=--suppressions=" ORV_C_LIBRARY_LEAKS ".valgrind"};
    const struct {
        std::vector<std::string> words;
        std::string line;
    } cases[] = {
        {{"e", "missing", "target", "#pw"},
         "Error: " + Message("source-not-open") + ": missing: Datei oder Verzeichnis nicht gefunden\n"},
        {{"e", "source", "/dev/full", "#pw"},
         "Error: " + Message("target-not-written") + ": /dev/full: Auf dem Ger\u00e4t ist kein Speicherplatz mehr "
                                                     "verf\u00fcgbar\n"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = RunProgram(kOrv, c.words, scratch.Dir(), german);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.output, c.line);
    }
}

}  // namespace
