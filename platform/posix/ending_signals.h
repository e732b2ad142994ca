// A signal that ends the program while the terminal's progress line is shown
// wipes the line first, so that the shell's prompt does not follow a
// half-rewritten line: the handler that discards an open target does it,
// and the line's own handler when no target is watched.
#pragma once

#include <signal.h>

// The descriptor the progress line is written to while it is shown, else
// -1. Set by the line, read by the signal handlers.
extern volatile sig_atomic_t shownLineFd;
