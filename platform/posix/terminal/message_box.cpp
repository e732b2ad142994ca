// Message boxes on the terminal: a message goes to standard error, a
// question is asked on the controlling terminal.
#include <cstdio>
#include <string>

#include "platform/posix/terminal/terminal.h"
#include "platform/posix/terminal/tty.h"

namespace {

int AskYesNoCancel(LPCSTR text, LPCSTR caption) {
    Terminal terminal;
    if (!terminal.IsOpen()) return 0;  // as the system's box that can't be shown: no answer at all
    terminal.Write(std::string(caption) + " " + text + "\n");
    const int answer = AskChoice(terminal, "Yes, No or Cancel? [y/n/c] ", {"Yes", "No", "Cancel"}, false);
    return answer == 0 ? IDYES : answer == 1 ? IDNO : IDCANCEL;
}

}  // namespace

int TerminalMessageBox(LPCSTR text, LPCSTR caption, UINT type) {
    if ((type & MB_TYPEMASK) == MB_YESNOCANCEL) return AskYesNoCancel(text, caption);
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    return IDOK;
}
