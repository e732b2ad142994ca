// The window services of the Linux layer, listed once: the terminal
// (terminal/) and the desktop module (qt/) each define every one, named
// after the half (Terminal…, Desktop…), and hand them over in one table;
// the program's calls go through the table of the half the run chose
// (window_services.cpp). A half that lacks a service, or has it in another
// shape, does not link (the program) or does not load (the module).
#pragma once

#include <algorithm>
#include <string>

#include "core/progress.h"
#include "platform.h"

// X(what it returns, its field in the table, its name after the half's, its parameters)
#define ORV_WINDOW_SERVICES(X)                                                                               \
    X(int, messageBox, MessageBox, (LPCSTR text, LPCSTR caption, UINT type))                               \
    /* The password dialog: false when it could not be asked at all. */                                    \
    X(bool, askPassword, AskPassword, (std::string & password, bool& encode))                              \
    X(BOOL, getOpenFileName, GetOpenFileName, (OPENFILENAMEA * choice))                                    \
    X(DWORD, commDlgExtendedError, CommDlgExtendedError, ())                                                 \
    /* The progress of core/progress.h, once the run has taken long enough to show it. */                  \
    X(bool, reportProgress, ReportProgress, (const CodingProgress& progress, LPCSTR source, LPCSTR target))  \
    X(bool, endProgress, EndProgress, ())

struct WindowServices {
#define ORV_SERVICE_FIELD(type, field, name, parameters) type(*field) parameters;
    ORV_WINDOW_SERVICES(ORV_SERVICE_FIELD)
#undef ORV_SERVICE_FIELD
};

// Whether this run may show windows at all (the run without words, and the
// dialog of "-"), set by the start-up code before the first message. Any
// other run keeps its messages on standard error and never loads the
// module: a script started on a desktop must not stop at a box.
void LetRunShowWindows(bool allowed);

// What either half's chooser says of a name too long for the record, which
// holds maxFile bytes with the zero; the chooser then asks again.
inline std::string NameTooLong(DWORD maxFile) {
    return "The name is too long (at most " + std::to_string(maxFile - 1) + " characters).";
}

// The key holds at most this many bytes of a password: a longer one is cut
// to its longest start within them that ends on a whole character (UTF-8),
// so that what the dialog shows is the password.
constexpr std::size_t kPasswordBytes = 255;
inline void KeepWithinKey(std::string& password) {
    if (password.size() <= kPasswordBytes) return;
    std::size_t end = kPasswordBytes;
    while (end > 0 && (static_cast<unsigned char>(password[end]) & 0xC0) == 0x80) --end;  // 10xxxxxx continues
    std::fill(password.begin() + std::ptrdiff_t(end), password.end(), '\0');  // no copy left of what goes
    password.resize(end);
}
