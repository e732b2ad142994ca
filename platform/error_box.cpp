// The core's failures reach the user as the system's modal error box, in
// the words of the message alone: a box names no file and no reason.
#include "core/report.h"
#include "platform/box_within_screen.h"

void ShowError(const char* text) { MessageBoxWithinScreen(nullptr, text, "Error", MB_OK); }

void ShowFileError(const char* text, const char*, int) { ShowError(text); }
