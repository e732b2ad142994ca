#include "platform/posix/ending_signals.h"

#include <unistd.h>

volatile sig_atomic_t shownLineFd = -1;

void EndBySignal(int signal) {
    if (shownLineFd >= 0) {
        [[maybe_unused]] const ssize_t wiped = write(shownLineFd, "\r\x1b[K", 4);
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
