// The parts of the desktop module, each on Qt Widgets.
#pragma once

#include <QString>

#include "platform/posix/desktop.h"

// Texts cross between the program and Qt as UTF-8, the bytes the terminal
// passes on too, so a password typed in either codes the same.
inline QString FromProgram(LPCSTR text) { return QString::fromUtf8(text ? text : ""); }

// Copies text into buffer of size bytes as the system's calls do: cut to
// size - 1 bytes and a zero byte. Returns the number of bytes copied.
UINT CopyToProgram(const QString& text, LPSTR buffer, int size);

// The window services, DesktopMessageBox and the rest as window_services.h
// lists them: the message box (message_box.cpp), the dialogs
// (template_dialog.cpp) and the file chooser (file_chooser.cpp).
#define ORV_DESKTOP_SERVICE(type, field, name, parameters) type Desktop##name parameters;
ORV_WINDOW_SERVICES(ORV_DESKTOP_SERVICE)
#undef ORV_DESKTOP_SERVICE
