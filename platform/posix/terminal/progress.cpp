// The progress line on the terminal: the progress window's caption and
// labels (its words, so that the line says what the window says), both
// names, the share and the amount coded, and the way to stop that works
// here, on one line of the terminal itself (never standard error, which
// may go to a file). It is rewritten in place at most ten
// times a second, never as wide as the terminal, and wiped when the run
// ends, however it ends.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>

#include "core/amount.h"
#include "platform/posix/descriptors.h"
#include "platform/posix/dialog_words.h"
#include "platform/posix/ending_signals.h"
#include "platform/posix/terminal/terminal.h"
#include "platform/posix/terminal/tty.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr std::size_t kShortestCut = 8;  // columns a cut name keeps at least

struct ShownLine {
    int fd = -1;
    bool cannotShow = false;  // no terminal to show it on: code on without it
    std::string line;         // as last written, "" for none
    Clock::time_point drawn;
};
ShownLine shown;

// While the line is shown, a signal that ends the program wipes it first.
// With a regular target open, the handler that discards the target does
// that; otherwise (a device, say) each such signal left at its default
// action gets this one for as long as the line is there.
EndingSignals wiping;

std::size_t Columns(int fd) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// The terminal's Cancel: the key whose signal ends the run (which discards
// the target), as the terminal is set and as long as the caller did not
// ignore that signal; none when no key would stop it.
std::string StopHint(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0 || !(settings.c_lflag & ISIG)) return "";
    const std::pair<int, int> ways[] = {{SIGINT, VINTR}, {SIGQUIT, VQUIT}};
    for (const auto& [signal, key] : ways) {
        struct sigaction action;
        const unsigned char c = settings.c_cc[key];
        if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
        if (c != _POSIX_VDISABLE && c < 0x20) return std::string("(Ctrl-") + char(c + '@') + " to stop)";
        if (c == 0x7F) return "(Ctrl-? to stop)";
    }
    return "";
}

// "1.0 of 100.0 GiB" without its total, in the total's unit: "1.0 GiB".
std::string WithoutTotal(std::string amount) {
    const std::size_t of = amount.find(" of ");
    if (of != std::string::npos) amount.erase(of, amount.find(' ', of + 4) - of);
    return amount;
}

// What the line may hold, by what it keeps longest when the terminal is
// narrow: the share, the amount, the caption, the names with their labels,
// the way to stop, the amount's total. Of the sets that fit, the line
// shows the one that keeps the most of these in that order; a text is
// shown whole or not at all, and only the names are cut (in the middle,
// each to no fewer than kShortestCut columns).
enum Keep { kTotal = 1, kHint = 2, kNames = 4, kCaption = 8, kAmount = 16, kShare = 32, kAll = 63 };

struct Piece {
    int keep;
    ShownName text;
    bool isName;
};

std::string Line(const CodingProgress& progress, const char* source, const char* target, const std::string& hint,
                 std::size_t width) {
    const Piece pieces[] = {
        {kCaption, ShownName(kProgressWords.caption), false},
        {kNames, ShownName(kProgressWords.Item(IDT_PROGRESS_FROM).text), false},
        {kNames, ShownName(source), true},
        {kNames, ShownName(kProgressWords.Item(IDT_PROGRESS_TO).text), false},
        {kNames, ShownName(target), true},
        {kShare, ShownName(CodedShare(progress.done, progress.total)), false},
        {kAmount | kTotal, ShownName(CodedAmount(progress.done, progress.total)), false},
        {kAmount, ShownName(WithoutTotal(CodedAmount(progress.done, progress.total))), false},
        {kHint, ShownName(hint), false},
    };
    auto shows = [](const Piece& piece, int set) {
        if (piece.text.Columns() == 0) return false;
        if (piece.keep == kAmount) return (set & kAmount) && !(set & kTotal);  // the amount without its total
        return (set & piece.keep) == piece.keep;
    };
    // The columns of set with each name at most cut columns wide.
    auto columns = [&](int set, std::size_t cut) {
        std::size_t sum = 0, count = 0;
        for (const Piece& piece : pieces)
            if (shows(piece, set)) sum += piece.isName ? std::min(piece.text.Columns(), cut) : piece.text.Columns(), ++count;
        return sum + (count ? count - 1 : 0);
    };
    int set = kAll;
    while (set > 0 && columns(set, kShortestCut) > width) --set;
    // The names as long as the line has room for, the longer one cut first.
    std::size_t cut = 0;
    while (columns(set, cut + 1) <= width && columns(set, cut + 1) > columns(set, cut)) ++cut;
    std::string line;
    for (const Piece& piece : pieces) {
        if (!shows(piece, set)) continue;
        if (!line.empty()) line += ' ';
        line += piece.isName ? piece.text.CutTo(std::min(piece.text.Columns(), cut)) : piece.text.Whole();
    }
    return line;
}

// From the start of the line as last written, however the terminal has
// wrapped it since.
std::string BackToStart() {
    char start[kBackToShownLine];
    return std::string(start, BackToShownLine(shown.fd, start));
}

void Draw(const CodingProgress& progress, const char* source, const char* target) {
    const std::size_t width = Columns(shown.fd);
    // Three columns short of the width: the terminal echoes the key that
    // stops the run ("^C") after the line, and writing the last column
    // would move some terminals to the next row; the wipe would then miss.
    const std::string line = Line(progress, source, target, StopHint(shown.fd), width > 3 ? width - 3 : 0);
    shown.drawn = Clock::now();
    if (line == shown.line) return;
    const std::string start = BackToStart();
    shown.line = line;
    // Published first, so that a signal during the write still wipes it.
    if (!line.empty()) wiping.Catch(EndBySignal, true);
    shownLineColumns = sig_atomic_t(ShownName(line).Columns());
    shownLineFd = line.empty() ? -1 : shown.fd;
    WriteAll(shown.fd, start + line + "\x1b[K");
}

}  // namespace

// The terminal sends the program nothing (Ctrl-C is a signal): this is only
// where the line catches up with the run.
bool TerminalReportProgress(const CodingProgress& progress, LPCSTR source, LPCSTR target) {
    if (shown.cannotShow) return true;
    if (shown.fd < 0) {
        shown.fd = open("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY);
        shown.cannotShow = shown.fd < 0;
        if (shown.cannotShow) return true;
    } else if (Clock::now() - shown.drawn < kRedrawEvery) {
        return true;
    }
    Draw(progress, source, target);
    return true;
}

// Never a stop: Ctrl-C ends the program by its signal.
bool TerminalEndProgress() {
    if (shown.fd < 0) return false;
    if (!shown.line.empty()) WriteAll(shown.fd, BackToStart() + "\x1b[K");
    if (shownLineFd == shown.fd) shownLineFd = -1;  // before the descriptor can be reused
    wiping.Release();
    close(shown.fd);
    shown = ShownLine{};
    return false;
}
