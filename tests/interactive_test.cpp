// The run without words on the terminal: the usage text, the three
// choosers, the question, and every way out of them.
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
const std::string kUsageShown = "ORV - TALVEN(IK) CODING ENGINE: " + std::string(kUsage) + "\n";
const std::string kQuestionShown = "Question: " + std::string(kQuestion);

std::string Unix(std::string screen) {
    for (std::size_t at; (at = screen.find("\r\n")) != std::string::npos;) screen.erase(at, 1);
    return screen;
}

class InteractiveTest : public ::testing::Test {
protected:
    void SetUp() override { scratch.Write("source file", source); }

    // Starts the run and answers the usage box and both file choosers.
    std::unique_ptr<TerminalSession> StartWithFiles() {
        auto session = std::make_unique<TerminalSession>(kOrv, std::vector<std::string>{}, scratch.Dir());
        EXPECT_TRUE(session->Expect("Open source file: "));
        session->TypeLine("source file");  // a chooser's name may hold blanks
        EXPECT_TRUE(session->Expect("Open target file: "));
        session->TypeLine("target");
        EXPECT_TRUE(session->Expect(kQuestionShown));
        EXPECT_TRUE(session->Expect("[y/n/c] "));
        return session;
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

TEST_F(InteractiveTest, YesWithAnEmptyPasswordFile) {
    scratch.Write("empty", Bytes{});
    auto session = StartWithFiles();
    session->TypeLine("y");
    ASSERT_TRUE(session->Expect("Open password file: "));
    session->TypeLine("empty");
    EXPECT_EQ(session->Finish().status, 0);
    EXPECT_EQ(scratch.Read("target"), (Bytes{0x00, 0xFF, 0x9F, 0x9E, 0x9D}));  // key 0xFF: b becomes -b
}

TEST_F(InteractiveTest, NoAndAnEmptyDialog) {
    auto session = StartWithFiles();
    session->TypeLine("n");
    ASSERT_TRUE(session->Expect("Password: "));
    session->TypeLine("");
    ASSERT_TRUE(session->Expect("[e/d] "));
    session->TypeLine("e");
    EXPECT_EQ(session->Finish().status, 0);
    EXPECT_EQ(scratch.Read("target"), (Bytes{0xFF, 0xFE, 0x9E, 0x9D, 0x9C}));  // the complement
}

TEST_F(InteractiveTest, MissingPasswordFileIsReported) {
    auto session = StartWithFiles();
    session->TypeLine("yes");
    ASSERT_TRUE(session->Expect("Open password file: "));
    session->TypeLine("no such key");  // this chooser takes names that do not exist
    const Outcome outcome = session->Finish();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.output.find("Error: Password file could be not open"), std::string::npos);
    EXPECT_FALSE(scratch.Exists("target"));
}

// The source chooser takes only a file that exists; the target chooser any
// name in a folder that exists.
TEST_F(InteractiveTest, ChoosersRefuseWhatTheSystemsChooserRefuses) {
    std::filesystem::create_directory(scratch.Path("folder"));
    TerminalSession session(kOrv, {}, scratch.Dir());
    ASSERT_TRUE(session.Expect("Open source file: "));
    for (const char* refused : {"missing", "folder"}) {
        session.TypeLine(refused);
        ASSERT_TRUE(session.Expect("Open source file: ")) << refused;
    }
    session.TypeLine("source file");
    ASSERT_TRUE(session.Expect("Open target file: "));
    for (const char* refused : {"nofolder/target", "folder"}) {
        session.TypeLine(refused);
        ASSERT_TRUE(session.Expect("Open target file: ")) << refused;
    }
    session.TypeLine("folder/new target");
    ASSERT_TRUE(session.Expect("[y/n/c] "));
    session.TypeLine("n");
    ASSERT_TRUE(session.Expect("Password: "));
    session.TypeLine("pw");
    ASSERT_TRUE(session.Expect("[e/d] "));
    session.TypeLine("d");
    EXPECT_EQ(session.Finish().status, 0);
    EXPECT_EQ(scratch.Read("folder/new target").size(), source.size());
}

// Every way out before coding ends the run with nothing written.
TEST_F(InteractiveTest, EveryCancelEndsTheRunWithNothingCreated) {
    struct Step {
        const char* prompt;
        const char* answer;
    };
    const std::vector<std::vector<Step>> runs = {
        {{"Open source file: ", ""}},
        {{"Open source file: ", "\x04"}},
        {{"Open source file: ", "source file"}, {"Open target file: ", ""}},
        {{"Open source file: ", "source file"}, {"Open target file: ", "target"}, {"[y/n/c] ", "c"}},
        {{"Open source file: ", "source file"}, {"Open target file: ", "target"}, {"[y/n/c] ", "\x04"}},
        {{"Open source file: ", "source file"}, {"Open target file: ", "target"}, {"[y/n/c] ", "y"},
         {"Open password file: ", ""}},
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

// Only a start without arguments is the run without words (and with no
// terminal to ask on it ends after the usage text): an argument of blanks is
// a word like any other, here a mode and a source path.
TEST_F(InteractiveTest, NoArgumentsStartItAndNoTerminalEndsIt) {
    const Outcome none = RunProgram(kOrv, {}, scratch.Dir());
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.output, kUsageShown);
    const Outcome blanks = RunProgram(kOrv, {" ", "\t"}, scratch.Dir());
    EXPECT_EQ(blanks.status, 1);
    EXPECT_EQ(blanks.output, "Error: Source file could be not open\n");
}

}  // namespace
