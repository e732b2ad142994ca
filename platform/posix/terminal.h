// The window services on the terminal: the half of the Linux layer that
// needs nothing but a controlling terminal and standard error.
#pragma once

#include "platform.h"
#include "platform/posix/dialog_template.h"

int TerminalMessageBox(LPCSTR text, LPCSTR caption, UINT type);
INT_PTR TerminalDialogBox(const DialogTemplate* layout, DLGPROC procedure, LPARAM initParam);
BOOL TerminalSetDlgItemText(HWND dialog, int id, LPCSTR text);
UINT TerminalGetDlgItemText(HWND dialog, int id, LPSTR buffer, int size);
UINT TerminalIsDlgButtonChecked(HWND dialog, int id);
BOOL TerminalEndDialog(HWND dialog, INT_PTR result);
BOOL TerminalGetOpenFileName(OPENFILENAMEA* choice);

// Modeless dialogs on the terminal (terminal_progress.cpp): one line on the
// terminal itself, rewritten in place as the program brings the window up
// to date, and wiped when it is destroyed.
HWND TerminalCreateDialog(const DialogTemplate* layout, DLGPROC procedure, LPARAM initParam);
bool IsTerminalModeless(HWND window);
BOOL TerminalModelessSetText(HWND window, int id, LPCSTR text);
LRESULT TerminalSendDlgItemMessage(HWND window, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL TerminalPeekMessage(MSG* message);
BOOL TerminalDestroyWindow(HWND window);
