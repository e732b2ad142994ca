// The progress line of a long run on the terminal: the "-" form and the run
// without words show it once coding has taken a second, on the terminal
// itself, rewritten in place and wiped at the end; Ctrl-C is the way to
// stop; quick runs and the silent forms never show it.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <string>
#include <vector>

#include "tests/expected.h"
#include "tests/process.h"
#include "tests/scratch.h"

namespace {

const std::string kOrv = ORV_PROGRAM;
const std::string kLine = "Coding: From: ";
const std::string kStop = "(Ctrl-C to stop)";
constexpr std::size_t kPiece = 64 * 1024;

class ProgressTest : public ::testing::Test {
protected:
    // The "-" form on the terminal, up to the start of the coding.
    std::unique_ptr<TerminalSession> StartDialogRun(const std::string& source, const std::string& target) {
        auto session = std::make_unique<TerminalSession>(kOrv, std::vector<std::string>{"e", source, target, "-"},
                                                         scratch.Dir());
        EXPECT_TRUE(session->Expect("Password: "));
        session->TypeLine("pw");
        EXPECT_TRUE(session->Expect("[e/d] "));
        session->TypeLine("e");
        return session;
    }
    Scratch scratch;
    const Bytes data = RandomBytes(40 * kPiece, 3);  // 40 pieces, 50 ms apart: 2 s
};

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// Left to itself: the line appears, names both files and the way to stop,
// counts up in place (a carriage return, never a new line), at most ten
// times a second, and is wiped at the end; every byte is written.
TEST_F(ProgressTest, ALongRunShowsOneLineInPlaceAndWipesIt) {
    SlowPipe pipe(scratch.Path("pipe"), data, kPiece, 50);
    const auto start = std::chrono::steady_clock::now();
    auto session = StartDialogRun("pipe", "target");
    ASSERT_TRUE(session->Expect("\r" + kLine + "pipe To: target "));
    ASSERT_TRUE(session->Expect(" MiB " + kStop + "\x1b[K"));
    const Outcome outcome = session->Finish(std::chrono::seconds(20));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_EQ(scratch.Read("target"), Coded(data, ToBytes("pw")));
    const std::string shown = outcome.output.substr(outcome.output.find(kLine) - 1);
    EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;
    const std::size_t lines = Count(shown, kLine);
    EXPECT_GE(lines, 3u) << shown;
    EXPECT_LE(double(lines), seconds * 10 + 1) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[K");  // wiped at the end
}

// Ctrl-C is a signal, which ends orv as a signal ends every run: the
// unfinished target discarded, the program ended by SIGINT.
TEST_F(ProgressTest, CtrlCStopsALongRun) {
    SlowPipe pipe(scratch.Path("pipe"), data, kPiece, 50);
    auto session = StartDialogRun("pipe", "target");
    ASSERT_TRUE(session->Expect(kStop));
    ASSERT_TRUE(scratch.Exists("target"));
    session->TypeKeys("\x03");
    const Outcome outcome = session->Finish();
    EXPECT_EQ(outcome.signal, SIGINT);
    EXPECT_FALSE(scratch.Exists("target"));
}

// Long names are cut in the middle so that the line fits the terminal's 200
// columns and keeps the names' ends.
TEST_F(ProgressTest, LongNamesAreCutToFit) {
    const std::string folder = std::string(150, 'f');
    std::filesystem::create_directory(scratch.Path(folder));
    const std::string target = folder + "/" + std::string(100, 't') + ".orv";
    SlowPipe pipe(scratch.Path("pipe"), data, kPiece, 50);
    auto session = StartDialogRun("pipe", target);
    ASSERT_TRUE(session->Expect(kStop));
    const std::string& screen = session->Screen();
    const std::size_t begin = screen.rfind("\r" + kLine), end = screen.find("\x1b[K", begin);
    const std::string line = screen.substr(begin + 1, end - begin - 1);
    EXPECT_LT(line.size(), 200u) << line;
    EXPECT_NE(line.find("ff...t"), std::string::npos) << line;
    EXPECT_NE(line.find("tt.orv "), std::string::npos) << line;
    session->TypeKeys("\x03");
    session->Finish();
}

// A run that ends within the second looks as it always did; and the forms
// that show no window stay silent however long they take.
TEST_F(ProgressTest, QuickAndSilentRunsShowNothing) {
    scratch.Write("source", data);
    {
        auto session = StartDialogRun("source", "target");
        const Outcome outcome = session->Finish();
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.output.find("Coding"), std::string::npos) << outcome.output;
    }
    SlowPipe pipe(scratch.Path("pipe"), data, kPiece, 50);
    TerminalSession session(kOrv, {"e", "pipe", "silent", "#pw"}, scratch.Dir());
    const Outcome outcome = session.Finish(std::chrono::seconds(20));
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(scratch.Read("silent"), Coded(data, ToBytes("pw")));
}

// The run without words, after its choosers and its question, is watched.
TEST_F(ProgressTest, TheRunWithoutWordsShowsIt) {
    SlowPipe pipe(scratch.Path("pipe"), data, kPiece, 50);
    TerminalSession session(kOrv, {}, scratch.Dir());
    ASSERT_TRUE(session.Expect("Open source file: "));
    session.TypeLine("pipe");
    ASSERT_TRUE(session.Expect("Open target file: "));
    session.TypeLine("target");
    ASSERT_TRUE(session.Expect("[y/n/c] "));
    session.TypeLine("n");
    ASSERT_TRUE(session.Expect("Password: "));
    session.TypeLine("pw");
    ASSERT_TRUE(session.Expect("[e/d] "));
    session.TypeLine("");
    ASSERT_TRUE(session.Expect(kLine + "pipe To: target"));
    const Outcome outcome = session.Finish(std::chrono::seconds(20));
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(scratch.Read("target"), Coded(data, ToBytes("pw")));
}

}  // namespace
