// What only the terminal has: the password typed without echo and the
// order asked in words, Ctrl-C and Ctrl-D, the usage text written out, the
// chooser that names a folder, and the run with no terminal at all. The
// choices that every layer shares are the desktop tests' (tests/gui), which
// run them on the terminal, the desktop and the Windows program alike.
#include <gtest/gtest.h>

#include <cstdint>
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

std::string Unix(std::string screen) {
    for (std::size_t at; (at = screen.find("\r\n")) != std::string::npos;) screen.erase(at, 1);
    return screen;
}

class InteractiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch.Write("source file", source);  // a chooser's name may hold blanks
        scratch.Write("source", source);
    }

    Scratch scratch;
    const Bytes source = {0x00, 0x01, 0x61, 0x62, 0x63};
};

TEST_F(InteractiveTest, ShowsTheUsageTextFirst) {
    TerminalSession session(kOrv, {}, scratch.Dir());
    ASSERT_TRUE(session.Expect("Open source file: "));
    EXPECT_EQ(Unix(session.Screen()).substr(0, kUsageShown.size()), kUsageShown);
    session.TypeLine("");
    EXPECT_EQ(session.Finish().status, 0);
}

// A folder is no file to choose: on the terminal the chooser refuses its
// name and asks again (a window's chooser opens the folder instead).
TEST_F(InteractiveTest, ChoosersRefuseAFolder) {
    std::filesystem::create_directory(scratch.Path("folder"));
    TerminalSession session(kOrv, {}, scratch.Dir());
    ASSERT_TRUE(session.Expect("Open source file: "));
    session.TypeLine("folder");
    ASSERT_TRUE(session.Expect("Open source file: "));
    session.TypeLine("source file");
    ASSERT_TRUE(session.Expect("Open target file: "));
    session.TypeLine("folder");
    ASSERT_TRUE(session.Expect("Open target file: "));
    session.TypeLine("folder/new target");
    ASSERT_TRUE(session.Expect(kQuestionShown));
    ASSERT_TRUE(session.Expect("[y/n/c] "));
    session.TypeLine("n");
    ASSERT_TRUE(session.Expect("Password: "));
    session.TypeLine("pw");
    ASSERT_TRUE(session.Expect("[e/d] "));
    session.TypeLine("d");
    EXPECT_EQ(session.Finish().status, 0);
    EXPECT_EQ(scratch.Read("folder/new target").size(), source.size());
}

// Ctrl-D in a chooser or at the question is a way out like Cancel: the run
// ends with nothing written and no error.
TEST_F(InteractiveTest, EndOfInputEndsTheRunWithNothingCreated) {
    struct Step {
        const char* prompt;
        const char* answer;
    };
    const std::vector<std::vector<Step>> runs = {
        {{"Open source file: ", "\x04"}},
        {{"Open source file: ", "source file"}, {"Open target file: ", "\x04"}},
        {{"Open source file: ", "source file"}, {"Open target file: ", "target"}, {"[y/n/c] ", "\x04"}},
        {{"Open source file: ", "source file"}, {"Open target file: ", "target"}, {"[y/n/c] ", "y"},
         {"Open password file: ", "\x04"}},
    };
    for (const auto& steps : runs) {
        SCOPED_TRACE(steps.back().prompt);
        TerminalSession session(kOrv, {}, scratch.Dir());
        for (const Step& step : steps) {
            ASSERT_TRUE(session.Expect(step.prompt));
            if (step.answer[0] == '\x04')
                session.TypeKeys(step.answer);
            else
                session.TypeLine(step.answer);
        }
        const Outcome outcome = session.Finish();
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(Unix(outcome.output).find("Error"), std::string::npos);
        EXPECT_FALSE(scratch.Exists("target"));
    }
}

TEST_F(InteractiveTest, BlankWordsStartItAndNoTerminalEndsIt) {
    const Outcome outcome = RunProgram(kOrv, {" ", "\t"}, scratch.Dir());
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, kUsageShown);
}

// The password dialog of "-": the password is typed without echo, the
// order is asked with echo, in a letter or a word of either case.
TEST_F(InteractiveTest, DialogHidesThePasswordAndTakesTheOrderInWords) {
    struct Case {
        const char* choice;
        std::string typed;
        Bytes key;
    } cases[] = {
        {"decode", "secret", ToBytes("secret")},
        {"D", std::string(300, 'q'), Bytes(255, 'q')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.substr(0, 10) + "/" + c.choice);
        TerminalSession session(kOrv, {"e", "source", "target", "-"}, scratch.Dir());
        ASSERT_TRUE(session.Expect("Password:"));
        EXPECT_FALSE(session.Echoes());
        session.TypeLine(c.typed);
        ASSERT_TRUE(session.Expect("Encode or Decode? [e/d]"));
        EXPECT_TRUE(session.Echoes());
        session.TypeLine(c.choice);
        const Outcome outcome = session.Finish();
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.output.find(c.typed), std::string::npos) << outcome.output;
        EXPECT_EQ(scratch.Read("target"), Coded(source, c.key));
    }
}

TEST_F(InteractiveTest, DialogAsksAgainUntilTheChoiceIsOneOfItsOwn) {
    TerminalSession session(kOrv, {"e", "source", "target", "-"}, scratch.Dir());
    ASSERT_TRUE(session.Expect("Password:"));
    session.TypeLine("pw");
    ASSERT_TRUE(session.Expect("[e/d]"));
    session.TypeLine("x");
    ASSERT_TRUE(session.Expect("[e/d]"));
    session.TypeLine("e");
    EXPECT_EQ(session.Finish().status, 0);
    EXPECT_EQ(scratch.Read("target"), Coded(source, ToBytes("pw")));
}

TEST_F(InteractiveTest, InterruptedDialogRestoresEchoAndCodesNothing) {
    TerminalSession session(kOrv, {"e", "source", "target", "-"}, scratch.Dir());
    ASSERT_TRUE(session.Expect("Password:"));
    session.TypeKeys("half");
    session.TypeKeys("\x03");
    const Outcome outcome = session.Finish();
    EXPECT_NE(outcome.status, 0);
    EXPECT_TRUE(session.Echoes());
    EXPECT_FALSE(scratch.Exists("target"));
}

// Ctrl-D in the dialog: the file is not coded under a password nobody chose.
TEST_F(InteractiveTest, EndOfInputInTheDialogCodesNothing) {
    TerminalSession session(kOrv, {"e", "source", "target", "-"}, scratch.Dir());
    ASSERT_TRUE(session.Expect("Password:"));
    session.TypeKeys("\x04");
    const Outcome ended = session.Finish();
    EXPECT_EQ(ended.status, 1);
    EXPECT_NE(ended.output.find("Error: Password could not be asked"), std::string::npos);
    EXPECT_TRUE(session.Echoes());
    EXPECT_FALSE(scratch.Exists("target"));
}

}  // namespace
