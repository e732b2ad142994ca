// A file's name in a static text of a window, where it may be too long for
// the control: cut in the middle so that it fits, keeping the start of its
// path and the end of its name (on Windows here; the Linux layers cut it
// themselves as they draw it).
#pragma once

#include "platform.h"

void SetDlgItemNameText(HWND dialog, int id, const char* name);
