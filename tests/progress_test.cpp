// The progress line of a long run on the terminal: the "-" form and the run
// without words show it once coding has taken a second, on the terminal
// itself, rewritten in place and wiped at the end; Ctrl-C is the way to
// stop; quick runs and the silent forms never show it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cwchar>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/progress.h"
#include "tests/expected.h"
#include "tests/process.h"
#include "tests/scratch.h"

namespace {

const std::string kOrv = ORV_PROGRAM;
const std::string kLine = "Coding: From: ";
const std::string kStop = "(Ctrl-C to stop)";
constexpr std::size_t kPiece = 64 * 1024;

using Clock = std::chrono::steady_clock;
const Limits kUtf8 = [] {
    Limits limits;
    limits.environment = {"LC_ALL=C.UTF-8"};
    return limits;
}();

class ProgressTest : public ::testing::Test {
protected:
    // The "-" form on the terminal, up to the start of the coding.
    std::unique_ptr<TerminalSession> StartDialogRun(const std::string& source, const std::string& target,
                                                    const Limits& limits = {}) {
        auto session = std::make_unique<TerminalSession>(kOrv, std::vector<std::string>{"e", source, target, "-"},
                                                         scratch.Dir(), false, limits);
        EXPECT_TRUE(session->Expect("Password: "));
        session->TypeLine("pw");
        EXPECT_TRUE(session->Expect("[e/d] "));
        session->TypeLine("e");
        return session;
    }
    // A source of nothing but length (100 GiB), which takes a minute or more
    // to read however fast the machine and writes nothing to disk when
    // coded into /dev/null.
    void WriteEmpty(const std::string& name) {
        scratch.Write(name, Bytes{});
        std::filesystem::resize_file(scratch.Path(name), 100ull << 30);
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

// Each rewrite in text: the way back to the start of the line before it
// (a carriage return, and up over the rows that line wrapped onto, clearing
// them) and the line then drawn, up to the clear to the end of its row.
struct Redraw {
    std::string back, line;
};
std::vector<Redraw> Redraws(const std::string& text) {
    std::vector<Redraw> redraws;
    for (std::size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at + 1)) {
        const std::size_t end = text.find("\x1b[K", at);
        if (end == std::string::npos) break;
        std::size_t from = at + 1;
        const std::size_t up = text.find("A\x1b[J", from);
        if (text.compare(from, 2, "\x1b[") == 0 && up != std::string::npos && up < end) from = up + 4;
        redraws.push_back({text.substr(at, from - at), text.substr(from, end - from)});
    }
    return redraws;
}

// A line wider than the terminal wraps, and each rewrite then scrolls the
// screen and the wipe clears only its last row. Whatever the width, from
// the start or after the window is resized, each line leaves room for the
// "^C" the terminal echoes after it and the last column free: the names
// shrink first, then the total goes, then the way to
// stop, then the names, then the caption, then the amount; what is shown
// is shown whole. 100 GiB of nothing gives the widest measure.
TEST_F(ProgressTest, TheLineNeverOutgrowsTheTerminal) {
    const std::string source = "a-source-file-with-a-rather-long-name.bin";
    WriteEmpty(source);
    struct Case {
        unsigned short columns;
        std::vector<std::string> kept, gone;
        std::size_t lines;  // waited for: the share alone changes once a percent
    };
    const Case cases[] = {
        {200, {kLine + source + " To: /dev/null ", " of 100.0 GiB " + kStop}, {}, 4},
        {80, {kLine, "...", " of 100.0 GiB", kStop}, {source}, 4},
        {40, {"Coding: ", "iB " + kStop}, {"From:", " of "}, 4},
        {20, {"% ", "iB"}, {"From:", kStop}, 4},
        {8, {"%"}, {"iB"}, 2},
    };
    auto session = StartDialogRun(source, "/dev/null");
    ASSERT_TRUE(session->Expect(" GiB " + kStop));
    std::size_t before = Drawn(session->Screen()).back().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        session->Resize(c.columns);
        const std::size_t from = session->Screen().size();
        // The first line after the resize may have been made before it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Drawn(session->Screen().substr(from)).size() < c.lines && std::chrono::steady_clock::now() < deadline)
            session->Expect("\x1b[K", std::chrono::milliseconds(200));
        std::vector<std::string> lines = Drawn(session->Screen().substr(from));
        ASSERT_FALSE(lines.empty()) << session->Screen().substr(from);
        // A terminal made narrower than the line may wrap it onto more
        // rows, and a carriage return reaches only the last: the rows above
        // it are cleared first, from the first of them.
        if (before > c.columns) {
            const std::string rows = std::to_string((before - 1) / c.columns);
            EXPECT_NE(session->Screen().find("\r\x1b[" + rows + "A\x1b[J", from), std::string::npos);
        }
        // A slow run (the share changes once a percent) may draw no other
        // within the time: the one it drew must then hold what the width asks.
        if (lines.size() > 1) lines.erase(lines.begin());
        for (const std::string& line : lines) {
            EXPECT_LT(line.size() + 2, c.columns) << line;  // room for "^C", and the last column free
            for (const std::string& text : c.kept) EXPECT_NE(line.find(text), std::string::npos) << line;
            for (const std::string& text : c.gone) EXPECT_EQ(line.find(text), std::string::npos) << line;
        }
        before = lines.back().size();
    }
    // A line exactly as wide as the terminal fills its row and does not
    // wrap: the carriage return alone goes back to its start. One exactly
    // some rows wide goes up one row fewer than that. The terminal is made
    // as wide as the line last drawn, or a whole part of it, and the first
    // rewrite drawn for that width is held to the line just before it (which
    // may have changed meanwhile: then again, at another width).
    for (const std::size_t rows : {1, 2}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        bool met = false;
        for (unsigned short width = 80; width > 40 && !met; --width) {
            session->Resize(width);
            std::size_t from = session->Screen().size();
            for (int wait = 0; wait < 50 && Redraws(session->Screen().substr(from)).size() < 2; ++wait)
                session->Expect("\x1b[K", std::chrono::milliseconds(200));
            if (Redraws(session->Screen().substr(from)).size() < 2) continue;
            const std::size_t shown = Redraws(session->Screen().substr(from)).back().line.size();
            std::size_t columns = shown / rows;
            while (rows > 1 && columns > 3 && shown % columns) --columns;  // a whole part of it, rows or more
            if (columns <= 3) continue;
            session->Resize((unsigned short)columns);
            from = session->Screen().rfind('\r');  // from the line drawn before
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            for (std::vector<Redraw> redraws; !met && std::chrono::steady_clock::now() < deadline;) {
                session->Expect("\x1b[K", std::chrono::milliseconds(200));
                redraws = Redraws(session->Screen().substr(from));
                if (redraws.size() < 2) continue;
                const auto fits = std::find_if(redraws.begin() + 1, redraws.end(),
                                               [&](const Redraw& r) { return r.line.size() + 3 <= columns; });
                if (fits == redraws.end()) continue;
                if ((fits - 1)->line.size() % columns != 0) break;  // changed meanwhile
                const std::size_t wrapped = (fits - 1)->line.size() / columns;
                EXPECT_EQ(fits->back, wrapped <= 1 ? "\r" : "\r\x1b[" + std::to_string(wrapped - 1) + "A\x1b[J")
                    << (fits - 1)->line.size() << " columns drawn, the terminal " << columns;
                met = true;
            }
        }
        EXPECT_TRUE(met) << "no line was drawn as wide as the terminal, or a whole number of times it";
    }
    session->TypeKeys("\x03");
    EXPECT_EQ(session->Finish().signal, SIGINT);
}

// Long names are cut in the middle so that the line fits the terminal's 200
// columns, keeping the start of the path and the file's whole own name.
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
    EXPECT_NE(line.find("To: " + std::string(20, 'f')), std::string::npos) << line;
    EXPECT_NE(line.find("f.../" + std::string(100, 't') + ".orv "), std::string::npos) << line;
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

// The line waits for a second of coding: a run of half a second shows
// nothing, a longer one shows it only once a second has passed (a test
// that starts the clock before the program can start coding sees it no
// sooner), and then redraws it at most ten times a second while the amount
// changes at every piece (lines drawn in the time it can have been shown).
TEST_F(ProgressTest, ShownAfterASecondAndRedrawnAtMostTenTimesASecond) {
    {
        SlowPipe pipe(scratch.Path("short"), RandomBytes(10 * kPiece, 4), kPiece, 50);
        const auto start = Clock::now();
        auto session = StartDialogRun("short", "target");
        const Outcome outcome = session->Finish(std::chrono::seconds(20));
        const std::chrono::duration<double> took = Clock::now() - start;
        EXPECT_EQ(outcome.status, 0);
        // (A machine so slow that the run took a second may show it.)
        if (took.count() < 1.0) {
            EXPECT_EQ(outcome.output.find(kLine), std::string::npos) << outcome.output;
        }
    }
    SlowPipe pipe(scratch.Path("long"), RandomBytes(60 * kPiece, 5), kPiece, 50);  // 3 s
    const auto start = Clock::now();
    auto session = StartDialogRun("long", "target");
    ASSERT_TRUE(session->Expect("\r" + kLine));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(kProgressShownAfterMs));
    const Outcome outcome = session->Finish(std::chrono::seconds(30));
    const std::chrono::duration<double> took = Clock::now() - start;
    EXPECT_EQ(outcome.status, 0);
    const std::size_t lines = Count(outcome.output, "\r" + kLine);
    EXPECT_GE(lines, 3u) << outcome.output;
    EXPECT_LE(double(lines), (took.count() - kProgressShownAfterMs / 1000.0) * 10 + 2) << outcome.output;
}

// A name from outside (an archive, a download) may hold what would drive
// the terminal: escape codes, a bell, a new line, C1 controls as bytes or in
// UTF-8, bytes that are no UTF-8 at all. The line shows each as "?", and
// nothing of it reaches the terminal: the line's own carriage returns and
// clears aside, the screen holds no control at all.
TEST_F(ProgressTest, ANameCannotDriveTheTerminal) {
    const std::pair<std::string, std::string> names[] = {
        {"t\x1b[41mRED\x1b]2;owned\a", "t?[41mRED?]2;owned?"},
        {"new\nline", "new?line"},
        {"c1\xc2\x9b" "31m", "c1?31m"},
        {"raw\x9b" "31m\x7f", "raw?31m?"},
        {"bad\xff\xfe.bin", "bad??.bin"},
    };
    for (const auto& [name, shown] : names) {
        SCOPED_TRACE(shown);
        WriteEmpty(name);
        auto session = StartDialogRun(name, "/dev/null", kUtf8);
        ASSERT_TRUE(session->Expect(kLine + shown + " To: /dev/null "));
        session->TypeKeys("\x03");
        const Outcome outcome = session->Finish();
        EXPECT_EQ(outcome.signal, SIGINT);
        std::string screen = outcome.output.substr(outcome.output.find("\r" + kLine));
        for (std::size_t at; (at = screen.find("\x1b[K")) != std::string::npos;) screen.erase(at, 3);
        for (const char c : screen) {
            const auto byte = static_cast<unsigned char>(c);
            EXPECT_TRUE(byte == '\r' || (byte >= 0x20 && byte < 0x7F)) << int(byte) << " in " << screen;
        }
        std::filesystem::remove(scratch.Path(name));
    }
}

// The columns text takes on a terminal in a UTF-8 locale.
std::size_t ColumnsOf(const std::string& text) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::mbstate_t state{};
    std::size_t columns = 0;
    for (std::size_t at = 0; at < text.size();) {
        wchar_t c = 0;
        const std::size_t length = std::mbrtowc(&c, text.data() + at, text.size() - at, &state);
        if (length == std::size_t(-1) || length == std::size_t(-2) || length == 0) {
            ADD_FAILURE() << "not UTF-8: " << text;
            return text.size();
        }
        columns += std::size_t(std::max(wcwidth(c), 0));
        at += length;
    }
    return columns;
}

// Wide letters take two columns each: a name of forty of them is cut to fit
// by columns, never inside a letter, at 60 columns and at 20.
TEST_F(ProgressTest, WideLettersAreMeasuredInColumns) {
    const std::string wide = "\xe6\x96\x87";  // U+6587, East Asian Wide
    std::string name;
    for (int i = 0; i < 40; ++i) name += wide;
    WriteEmpty(name);
    auto session = StartDialogRun(name, "/dev/null", kUtf8);
    ASSERT_TRUE(session->Expect(kLine));
    for (const unsigned short columns : {60, 20}) {
        SCOPED_TRACE(columns);
        session->Resize(columns);
        const std::size_t from = session->Screen().size();
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Drawn(session->Screen().substr(from)).size() < 4 && Clock::now() < deadline)
            session->Expect("\x1b[K", std::chrono::milliseconds(200));
        std::vector<std::string> lines = Drawn(session->Screen().substr(from));
        ASSERT_GE(lines.size(), 4u) << session->Screen().substr(from);
        lines.erase(lines.begin());  // may have been made before the resize
        for (const std::string& line : lines) {
            EXPECT_LT(ColumnsOf(line) + 2, columns) << line;
            if (columns == 60) {
                EXPECT_NE(line.find(wide + "..." + wide), std::string::npos) << line;
            }
        }
    }
    session->TypeKeys("\x03");
    EXPECT_EQ(session->Finish().signal, SIGINT);
}

// Ctrl-C does nothing where the caller ignored SIGINT: the line names the
// key that does stop the run (Ctrl-\, whose SIGQUIT ends it), and none
// when neither would.
TEST_F(ProgressTest, TheHintNamesAWayToStopThatWorks) {
    WriteEmpty("empty");
    {
        Limits limits;
        limits.ignoredSignals = {SIGINT};
        auto session = StartDialogRun("empty", "/dev/null", limits);
        ASSERT_TRUE(session->Expect("(Ctrl-\\ to stop)\x1b[K"));
        EXPECT_EQ(session->Screen().find("Ctrl-C"), std::string::npos);
        session->TypeKeys("\x1c");
        EXPECT_EQ(session->Finish().signal, SIGQUIT);
    }
    Limits limits;
    limits.ignoredSignals = {SIGINT, SIGQUIT};
    auto session = StartDialogRun("empty", "/dev/null", limits);
    ASSERT_TRUE(session->Expect(" GiB\x1b[K"));
    session->Signal(SIGTERM);
    const Outcome outcome = session->Finish();
    EXPECT_EQ(outcome.signal, SIGTERM);
    EXPECT_EQ(outcome.output.find("to stop"), std::string::npos) << outcome.output;
}

// A pipe whose reader leaves ends the run by SIGPIPE, as it ends any
// program that writes there; the line is wiped first.
TEST_F(ProgressTest, AReaderThatLeavesStillWipesTheLine) {
    WriteEmpty("empty");
    ASSERT_EQ(mkfifo(scratch.Path("out").c_str(), 0600), 0);
    std::atomic<bool> leave{false};
    std::thread reader([&] {
        const int fd = open(scratch.Path("out").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // the program must not hold it too
        char buffer[1 << 16];
        while (!leave)
            if (read(fd, buffer, sizeof buffer) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        close(fd);
    });
    auto session = StartDialogRun("empty", "out");
    const bool shown = session->Expect(kStop);
    leave = true;
    reader.join();
    ASSERT_TRUE(shown) << session->Screen();
    const Outcome outcome = session->Finish();
    EXPECT_EQ(outcome.signal, SIGPIPE);
    EXPECT_EQ(outcome.output.substr(outcome.output.size() - 4), "\r\x1b[K") << outcome.output;
}

// Ctrl-C after the terminal was made narrower, before the line could be
// drawn again (the source stalls): the wipe still goes up over the row the
// terminal may have wrapped the line onto, and clears from there.
TEST_F(ProgressTest, AWipeAfterAResizeReachesEveryRow) {
    SlowPipe pipe(scratch.Path("stalling"), RandomBytes(3 * kPiece, 6), kPiece, 3000);
    auto session = StartDialogRun("stalling", "target");
    ASSERT_TRUE(session->Expect(kStop + "\x1b[K", std::chrono::seconds(20)));
    session->Resize(40);  // the line, 58 columns, on two rows
    session->TypeKeys("\x03");
    const Outcome outcome = session->Finish();
    EXPECT_EQ(outcome.signal, SIGINT);
    const std::string wipe = "\r\x1b[1A\x1b[J\x1b[K";
    EXPECT_EQ(outcome.output.substr(outcome.output.size() - wipe.size()), wipe) << outcome.output;
}

}  // namespace
