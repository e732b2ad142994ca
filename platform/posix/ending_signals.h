// The signals that end a program from the terminal or by request, while
// orv has something to undo first: a regular target to discard, or the
// terminal's progress line to wipe, so that the shell's prompt does not
// follow a half-rewritten line. Each handler does its own undoing and then
// ends the program the same way, through EndBySignal.
#pragma once

#include <signal.h>

#include <iterator>

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// The descriptor the progress line is written to while it is shown, else
// -1. Set by the line, read by the signal handlers.
extern volatile sig_atomic_t shownLineFd;

// A handler's last step: wipes the progress line if it is shown, then ends
// the program by signal as if it had not been caught (the shell still sees
// "killed by SIGINT"). Async-signal-safe.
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
    struct sigaction before_[std::size(kEndingSignals)];
    bool caught_[std::size(kEndingSignals)] = {};
};
