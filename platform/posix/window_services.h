// The window services of the Linux layer, described once: each of its two
// halves, the terminal (terminal/) and the desktop module (qt/), provides
// every service in this list, as a function named after its half (Terminal…,
// Desktop…), and hands them over in one table. The program's calls of
// platform.h go through the table of the half that the run chose
// (window_services.cpp). A service added here is declared for both halves
// and takes its place in both tables; a half that lacks it, or has it in
// another shape, leaves it undefined: the program then does not link, and
// the desktop module does not load (the module's tests load it).
#pragma once

#include "core/progress.h"
#include "platform.h"
#include "platform/posix/dialog_template.h"

// X(what it returns, its field in the table, its name after the half's, its parameters)
#define ORV_WINDOW_SERVICES(X)                                                                               \
    X(int, messageBox, MessageBox, (LPCSTR text, LPCSTR caption, UINT type))                               \
    X(INT_PTR, dialogBox, DialogBox, (const DialogTemplate* layout, DLGPROC procedure, LPARAM initParam))   \
    X(BOOL, setDlgItemText, SetDlgItemText, (HWND dialog, int id, LPCSTR text))                             \
    X(UINT, getDlgItemText, GetDlgItemText, (HWND dialog, int id, LPSTR buffer, int size))                  \
    X(UINT, isDlgButtonChecked, IsDlgButtonChecked, (HWND dialog, int id))                                  \
    X(BOOL, endDialog, EndDialog, (HWND dialog, INT_PTR result))                                            \
    X(BOOL, getOpenFileName, GetOpenFileName, (OPENFILENAMEA* choice))                                     \
    /* The progress of core/progress.h, once the run has taken long enough to show it. */                  \
    X(bool, reportProgress, ReportProgress, (const CodingProgress& progress, LPCSTR source, LPCSTR target))  \
    X(bool, endProgress, EndProgress, ())

struct WindowServices {
#define ORV_SERVICE_FIELD(type, field, name, parameters) type(*field) parameters;
    ORV_WINDOW_SERVICES(ORV_SERVICE_FIELD)
#undef ORV_SERVICE_FIELD
};
