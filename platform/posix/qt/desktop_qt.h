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

int DesktopMessageBox(LPCSTR text, LPCSTR caption, UINT type);

INT_PTR DesktopDialogBox(const DialogTemplate* layout, DLGPROC procedure, LPARAM initParam);
BOOL DesktopSetDlgItemText(HWND dialog, int id, LPCSTR text);
UINT DesktopGetDlgItemText(HWND dialog, int id, LPSTR buffer, int size);
UINT DesktopIsDlgButtonChecked(HWND dialog, int id);
BOOL DesktopEndDialog(HWND dialog, INT_PTR result);

HWND DesktopCreateDialog(const DialogTemplate* layout, DLGPROC procedure, LPARAM initParam);
LRESULT DesktopSendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL DesktopPeekMessage(MSG* message);
BOOL DesktopDestroyWindow(HWND window);

BOOL DesktopGetOpenFileName(OPENFILENAMEA* choice);
