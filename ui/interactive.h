// The run without command-line words: the usage text, then the choosers for
// the source and the target, then how the password is to be given.
#pragma once

#include "platform.h"

// Returns false when a failure was shown to the user; a Cancel anywhere is
// the user's choice and returns true.
bool RunInteractive(HINSTANCE instance);
