// The window services of the Linux layer: the terminal (terminal/, its
// functions declared in terminal/terminal.h) and the desktop module (qt/,
// declared in qt/desktop_qt.h) each define every one, named after the half
// (TerminalMessageBox, DesktopMessageBox and so on), and hand them over in
// a table of this shape (window_services.cpp, qt/desktop.cpp); the
// program's calls go through the table of the half the run chose. A table
// that leaves one out does not compile (-Werror=missing-field-initializers),
// nor one with a service of another shape; a half that lacks a definition
// does not link (the program) or does not load (the module).
#pragma once

#include <string>

#include "core/engine.h"
#include "core/progress.h"
#include "platform.h"

struct WindowServices {
    int (*messageBox)(LPCSTR text, LPCSTR caption, UINT type);
    // An error at a file, with the system's reason for it (errno, 0: none).
    void (*fileError)(LPCSTR text, LPCSTR path, int reason);
    // The password dialog: false when it could not be asked at all.
    bool (*askPassword)(std::string& password, bool& encode);
    BOOL (*getOpenFileName)(OPENFILENAMEA* choice);
    DWORD (*commDlgExtendedError)();
    // The progress of core/progress.h, once the run has taken long enough to show it.
    bool (*reportProgress)(const CodingProgress& progress, LPCSTR source, LPCSTR target);
    bool (*endProgress)();
};

// Whether this run may show windows at all (the run without words, and the
// dialog of "-"), set by the start-up code before the first message. Any
// other run keeps its messages on standard error and never loads the
// module: a script started on a desktop must not stop at a box.
void LetRunShowWindows(bool allowed);

// The name of a file as the command line gave it, for path, a field of
// runSettings that the run failed at: the word itself where it was too
// long for the field, which then holds nothing (reason then says so, as
// ENAMETOOLONG); path itself otherwise (startup.cpp).
const char* GivenName(const char* path, int& reason);

// What either half's chooser says of a name too long for the record, which
// holds maxFile bytes with the zero; the chooser then asks again.
// A NUL among the bytes the key keeps would end the key before it, shorter
// than what the user gave, unseen (a text password ends at its first NUL):
// each half refuses such a password and asks again. Past the key's bytes it
// goes with the cut.
inline bool EndsTheKeyEarly(const std::string& password) { return password.find('\0') < kPasswordBytes; }

inline std::string NameTooLong(DWORD maxFile) {
    return "The name is too long (at most " + std::to_string(maxFile - 1) + " characters).";
}
