// Message boxes on the terminal: a message goes to standard error, a
// question is asked on the controlling terminal.
#include <unistd.h>

#include <cstdio>
#include <cstring>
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

// The system's words for reason, in the user's language and characters (the
// program itself never sets a locale: its messages are its own).
std::string SystemReason(int reason) {
    const locale_t before = uselocale(UserLocale());
    std::string words = std::strerror(reason);
    uselocale(before);
    return words;
}

}  // namespace

int TerminalMessageBox(LPCSTR text, LPCSTR caption, UINT type) {
    if ((type & MB_TYPEMASK) == MB_YESNOCANCEL) return AskYesNoCancel(text, caption);
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    return IDOK;
}

// As the system's own tools say it: the message, the file as it was given
// and the system's reason ("Error: Target file could not be written:
// /mnt/x/t.orv: No space left on device"). On a terminal the name is shown
// as the progress line shows it, so that it can't drive the terminal.
void TerminalFileError(LPCSTR text, LPCSTR path, int reason) {
    std::string line = std::string("Error: ") + text + ": " + (isatty(STDERR_FILENO) ? ShownName(path).Whole() : path);
    if (reason != 0) line += ": " + SystemReason(reason);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}
