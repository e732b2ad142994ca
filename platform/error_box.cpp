// The core's failures reach the user as the system's modal error box.
#include "core/report.h"
#include "platform.h"

void ShowError(const char* text) { MessageBoxA(nullptr, text, "Error", MB_OK); }
