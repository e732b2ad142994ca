// The password dialog: a masked password and the choice of Encode or Decode.
#pragma once

#include "platform.h"

// Runs the dialog over instance's template 1 and stores what the user typed
// as the password and the chosen order in runSettings.encode. Returns false,
// after telling the user, when the dialog could not be shown at all.
bool AskPassword(HINSTANCE instance);
