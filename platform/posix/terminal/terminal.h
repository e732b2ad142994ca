// The terminal half of the Linux layer: the window services of
// window_services.h on nothing but the controlling terminal (tty.h) and
// standard error, one file a service.
#pragma once

#include "platform/posix/window_services.h"

int TerminalMessageBox(LPCSTR text, LPCSTR caption, UINT type);  // message_box.cpp
void TerminalFileError(LPCSTR text, LPCSTR path, int reason);    // message_box.cpp
bool TerminalAskPassword(std::string& password, bool& encode);   // password.cpp
BOOL TerminalGetOpenFileName(OPENFILENAMEA* choice);             // file_chooser.cpp
DWORD TerminalCommDlgExtendedError();                            // file_chooser.cpp
// progress.cpp: one line on the terminal itself.
bool TerminalReportProgress(const CodingProgress& progress, LPCSTR source, LPCSTR target);
bool TerminalEndProgress();
