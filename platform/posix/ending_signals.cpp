#include "platform/posix/ending_signals.h"

#include <sys/ioctl.h>
#include <unistd.h>

volatile sig_atomic_t shownLineFd = -1;
volatile sig_atomic_t shownLineColumns = 0;

std::size_t BackToShownLine(int fd, char* out) {
    std::size_t length = 0;
    out[length++] = '\r';
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || shownLineColumns <= size.ws_col) return length;
    char digits[12];
    int count = 0;
    for (long rows = (long(shownLineColumns) - 1) / size.ws_col; rows > 0 || count == 0; rows /= 10)
        digits[count++] = char('0' + rows % 10);
    out[length++] = '\x1b';
    out[length++] = '[';
    while (count > 0) out[length++] = digits[--count];
    for (const char c : {'A', '\x1b', '[', 'J'}) out[length++] = c;
    return length;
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
    sigemptyset(&set);
    for (const int signal : kEndingSignals) sigaddset(&set, signal);  // fails, harmlessly, for the library's own
}

void EndingSignals::Catch(void (*handler)(int), bool onlyDefault) {
    struct sigaction mine = {};
    mine.sa_handler = handler;
    // One ending at a time: a second signal waits until the first has undone.
    FillWithEndingSignals(mine.sa_mask);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        if (caught_[i] || sigaction(kEndingSignals[i], nullptr, &before_[i]) != 0) continue;
        const bool free = onlyDefault ? before_[i].sa_handler == SIG_DFL : before_[i].sa_handler != SIG_IGN;
        caught_[i] = free && sigaction(kEndingSignals[i], &mine, nullptr) == 0;
    }
}

void EndingSignals::Release() {
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        if (caught_[i]) sigaction(kEndingSignals[i], &before_[i], nullptr);
        caught_[i] = false;
    }
}
