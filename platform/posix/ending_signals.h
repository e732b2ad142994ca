// The signals that end a program, while orv has something to undo first: a
// regular target to discard, or the terminal's progress line to wipe, so
// that the shell's prompt does not follow a half-rewritten line. Each handler
// undoes its own, then ends the program through EndBySignal.
#pragma once

#include <signal.h>

#include <cstddef>

// The progress line's descriptor while it is shown (else -1), and the
// columns it took when last written: set by the line, read by the handlers.
extern volatile sig_atomic_t shownLineFd;
extern volatile sig_atomic_t shownLineColumns;

// Puts into out (kBackToShownLine bytes at most) what takes the cursor on fd
// back to the start of the progress line as last written: a carriage return
// and, where the terminal is narrower than the line now, up over the rows it
// may have wrapped onto, clearing them and all below. Returns the length.
// Async-signal-safe.
constexpr std::size_t kBackToShownLine = 24;
std::size_t BackToShownLine(int fd, char* out);

// A handler's last step: wipes the progress line if it is shown, then ends
// the program by signal as if it had not been caught (the shell still sees
// "killed by SIGINT"; a fault still leaves its core file). Async-signal-safe.
void EndBySignal(int signal);

// A handler's way to let signal do what it does by default (end the
// program, or stop it until it goes on), as if it had not been caught; it
// is left at its default action. Async-signal-safe.
void ActAsDefault(int signal);

// The ending signals given to a handler for a while, and given back. A
// signal that is ignored (nohup, a background job) is never taken; with
// onlyDefault, neither is one that another handler of orv's has.
class EndingSignals {
public:
    void Catch(void (*handler)(int), bool onlyDefault);
    void Release();

private:
    struct sigaction before_[NSIG];
    bool caught_[NSIG] = {};
};

// Makes set hold the ending signals and no other, for holding them back.
void FillWithEndingSignals(sigset_t& set);
