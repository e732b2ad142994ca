// The password dialog on the terminal: the password at a hidden prompt
// after the dialog's caption, then the order in its radio buttons' words,
// none taken unless one is typed.
#include <cctype>
#include <string>

#include "platform/posix/dialog_words.h"
#include "platform/posix/terminal/terminal.h"
#include "platform/posix/terminal/tty.h"

bool TerminalAskPassword(std::string& password, bool& encode) {
    Terminal terminal;
    if (!terminal.IsOpen()) return false;
    if (!terminal.Ask(std::string(kPasswordWords.caption) + " ", password, false)) return false;
    const std::string orders[] = {kPasswordWords.Item(IDB_ENCODE).text, kPasswordWords.Item(IDB_DECODE).text};
    const std::string letters = {char(std::tolower(orders[0][0])), '/', char(std::tolower(orders[1][0]))};
    const int chosen = AskChoice(terminal, orders[0] + " or " + orders[1] + "? [" + letters + "] ",
                                 {orders[0], orders[1]}, true);
    encode = chosen == 0;
    return chosen != -2;  // the end of input is no answer
}
