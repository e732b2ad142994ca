#include "platform/posix/ending_signals.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <charconv>
#include <initializer_list>

volatile sig_atomic_t shownLineFd = -1;
volatile sig_atomic_t shownLineColumns = 0;

namespace {

// The ending signals: every signal, real-time ones included, whose default
// action ends the process, from the terminal, by request (kill, a timer,
// ulimit -t) or from inside (abort, a fault); all but these, which can't be
// caught or by default only stop, continue or are ignored. (sigfillset
// leaves out the C library's own real-time signals.)
constexpr int kNotEnding[] = {SIGKILL, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT, SIGCHLD, SIGURG, SIGWINCH};

}  // namespace

std::size_t BackToShownLine(int fd, char* out) {
    out[0] = '\r';
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || shownLineColumns <= size.ws_col) return 1;
    out[1] = '\x1b';
    out[2] = '[';
    // std::to_chars neither allocates nor reads the locale: safe in a handler, where snprintf is not.
    char* end = std::to_chars(out + 3, out + kBackToShownLine - 4, (long(shownLineColumns) - 1) / size.ws_col).ptr;
    for (const char c : {'A', '\x1b', '[', 'J'}) *end++ = c;
    return std::size_t(end - out);
}

void EndBySignal(int signal) {
    const int fd = shownLineFd;
    if (fd >= 0) {
        char wipe[kBackToShownLine + 3];
        std::size_t length = BackToShownLine(fd, wipe);
        for (const char c : {'\x1b', '[', 'K'}) wipe[length++] = c;
        [[maybe_unused]] const ssize_t wiped = write(fd, wipe, length);
    }
    ActAsDefault(signal);
}

void ActAsDefault(int signal) {
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigaction(signal, &standard, nullptr);
    raise(signal);  // held back while the handler runs; let through now
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

void FillWithEndingSignals(sigset_t& set) {
    sigfillset(&set);
    for (const int signal : kNotEnding) sigdelset(&set, signal);
}

void EndingSignals::Catch(void (*handler)(int), bool onlyDefault) {
    struct sigaction mine = {};
    mine.sa_handler = handler;
    // One ending at a time: a second signal waits until the first has undone.
    FillWithEndingSignals(mine.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (!sigismember(&mine.sa_mask, signal) || caught_[signal] || sigaction(signal, nullptr, &before_[signal]) != 0)
            continue;
        const auto was = before_[signal].sa_handler;
        caught_[signal] = (onlyDefault ? was == SIG_DFL : was != SIG_IGN) && sigaction(signal, &mine, nullptr) == 0;
    }
}

void EndingSignals::Release() {
    for (int signal = 1; signal < NSIG; ++signal) {
        if (caught_[signal]) sigaction(signal, &before_[signal], nullptr);
        caught_[signal] = false;
    }
}
