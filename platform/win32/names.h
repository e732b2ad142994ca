// A file's name in a static text of a window, where it may be too long for
// the control: cut in the middle so that it fits, keeping the start of its
// path and the end of its name.
#pragma once

#include "platform.h"

void SetDlgItemNameText(HWND dialog, int id, const char* name);
