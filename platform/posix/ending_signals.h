// What else a signal that ends the program while a target is open sees to
// before it ends it: the terminal's progress line, if one is shown, is wiped,
// so that the shell's prompt does not follow a half-rewritten line.
#pragma once

#include <signal.h>

// The descriptor the progress line is written to while it is shown, else
// -1. Set by the line, read by the signal handler.
extern volatile sig_atomic_t shownLineFd;
