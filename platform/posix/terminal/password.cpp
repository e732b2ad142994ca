// The password dialog on the terminal: the password at a hidden prompt
// after the dialog's caption, then the order in its radio buttons' words,
// none taken unless one is typed.
#include <algorithm>
#include <cctype>
#include <string>

#include "core/messages.h"
#include "platform/posix/dialog_words.h"
#include "platform/posix/terminal/terminal.h"
#include "platform/posix/terminal/tty.h"

bool TerminalAskPassword(std::string& password, bool& encode) {
    Terminal terminal;
    if (!terminal.IsOpen()) return false;
    // A NUL byte (Ctrl-@, on many terminals Ctrl-Space) can be typed here:
    // the password is asked again, as the Windows program's dialog stays
    // open for a password it can't use.
    for (;;) {
        if (!terminal.Ask(std::string(kPasswordWords.caption) + " ", password, false)) return false;
        if (!EndsTheKeyEarly(password)) break;
        std::fill(password.begin(), password.end(), '\0');
        TerminalMessageBox(kPasswordUnusable, "Error", MB_OK);
    }
    const std::string orders[] = {kPasswordWords.Item(IDB_ENCODE).text, kPasswordWords.Item(IDB_DECODE).text};
    const std::string letters = {char(std::tolower(orders[0][0])), '/', char(std::tolower(orders[1][0]))};
    const int chosen = AskChoice(terminal, orders[0] + " or " + orders[1] + "? [" + letters + "] ",
                                 {orders[0], orders[1]}, true);
    encode = chosen == 0;
    return chosen != -2;  // the end of input is no answer
}
