// The terminal half of the Linux layer: the window services on nothing but
// a controlling terminal and standard error, TerminalMessageBox and the rest
// as window_services.h lists them: the message box (message_box.cpp), the
// password dialog (password.cpp), the file chooser (file_chooser.cpp), each asked on
// the terminal of tty.h, and the progress (progress.cpp), one line on the
// terminal itself.
#pragma once

#include "platform/posix/window_services.h"

#define ORV_TERMINAL_SERVICE(type, field, name, parameters) type Terminal##name parameters;
ORV_WINDOW_SERVICES(ORV_TERMINAL_SERVICE)
#undef ORV_TERMINAL_SERVICE
