// The progress line of a long run on the terminal: the "-" form and the run
// without words show it once coding has taken a second, on the terminal
// itself, rewritten in place and wiped at the end; Ctrl-C is the way to
// stop; quick runs and the silent forms never show it.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <filesystem>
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
    ASSERT_TRUE(session->Expect("iB " + kStop + "\x1b[K"));  // KiB or MiB, as far as it got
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
// unfinished target discarded, the program ended by SIGINT; and the line,
// with the "^C" the terminal echoed after it, wiped before the shell's
// prompt comes. The same onto a device, which is left as it is.
TEST_F(ProgressTest, CtrlCStopsALongRun) {
    const std::pair<std::string, std::string> runs[] = {{"pipe", "target"}, {"pipe2", "/dev/null"}};
    for (const auto& [source, target] : runs) {
        SCOPED_TRACE(target);
        SlowPipe pipe(scratch.Path(source), data, kPiece, 50);
        auto session = StartDialogRun(source, target);
        ASSERT_TRUE(session->Expect(kStop));
        // A new target has no name until it is whole: the program holds it.
        ASSERT_TRUE(target == "/dev/null" || HoldsFileOf(session->Pid(), 1));
        session->TypeKeys("\x03");
        const Outcome outcome = session->Finish();
        EXPECT_EQ(outcome.signal, SIGINT);
        EXPECT_EQ(std::filesystem::exists(scratch.Path(target)), target == "/dev/null");
        const std::string shown = outcome.output.substr(outcome.output.rfind(kStop));
        EXPECT_NE(shown.find("^C"), std::string::npos) << shown;
        EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[K") << shown;
    }
}

// The lines drawn in text: what each carriage return starts and the clear
// to the end of the row ends (a wipe, empty, left out).
std::vector<std::string> Drawn(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at + 1)) {
        const std::size_t end = text.find("\x1b[K", at);
        if (end == std::string::npos) break;
        if (end > at + 1) lines.push_back(text.substr(at + 1, end - at - 1));
    }
    return lines;
}

// A line wider than the terminal wraps, and each rewrite then scrolls the
// screen and the wipe clears only its last row. Whatever the width, from
// the start or after the window is resized, each line leaves the last
// column free: the names shrink first, then the total goes, then the way to
// stop, then the names, then the caption. 10 GiB of nothing gives the
// widest measure and writes nothing to disk.
TEST_F(ProgressTest, TheLineNeverOutgrowsTheTerminal) {
    const std::string source = "a-source-file-with-a-rather-long-name.bin";
    scratch.Write(source, Bytes{});
    std::filesystem::resize_file(scratch.Path(source), 10ull << 30);
    struct Case {
        unsigned short columns;
        std::vector<std::string> kept, gone;
    };
    const Case cases[] = {
        {200, {kLine + source + " To: /dev/null ", " of 10.0 GiB (", "%) " + kStop}, {}},
        {80, {kLine, "...", " GiB", kStop}, {source}},
        {40, {"Coding: ", " of 10.0 GiB"}, {"From:", kStop}},
        {20, {"% ", " GiB"}, {"Coding:", kStop}},
        {8, {"%"}, {"GiB"}},
    };
    auto session = StartDialogRun(source, "/dev/null");
    ASSERT_TRUE(session->Expect("%) " + kStop));  // the line as first drawn names no amount
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        session->Resize(c.columns);
        const std::size_t from = session->Screen().size();
        // The first line after the resize may have been made before it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Drawn(session->Screen().substr(from)).size() < 4 && std::chrono::steady_clock::now() < deadline)
            session->Expect("\x1b[K", std::chrono::milliseconds(200));
        std::vector<std::string> lines = Drawn(session->Screen().substr(from));
        ASSERT_GE(lines.size(), 4u) << session->Screen().substr(from);
        lines.erase(lines.begin());
        for (const std::string& line : lines) {
            EXPECT_LT(line.size(), c.columns) << line;
            for (const std::string& text : c.kept) EXPECT_NE(line.find(text), std::string::npos) << line;
            for (const std::string& text : c.gone) EXPECT_EQ(line.find(text), std::string::npos) << line;
        }
    }
    session->TypeKeys("\x03");
    EXPECT_EQ(session->Finish().signal, SIGINT);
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

// A run that ends within the second shows no progress, and the forms that
// show no window stay silent however long they take.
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
