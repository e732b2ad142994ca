// A message box that never comes out larger than the screen's room.
#pragma once

#include "platform.h"

// MessageBoxA, but where the text would make the box taller than the
// screen's work area (the usage text at a large scale on a small screen),
// the box is as tall as that, its text scrolls, and its buttons stay in
// reach. On Linux the desktop's box does so itself (qt/message_box.cpp),
// and a line on the terminal has no size.
int MessageBoxWithinScreen(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
