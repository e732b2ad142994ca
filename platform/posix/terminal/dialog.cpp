// Dialogs on the terminal: each of a template's controls asked in turn on
// the controlling terminal, its procedure told as the system's dialog would
// tell it.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/terminal/terminal.h"
#include "platform/posix/terminal/tty.h"

namespace {

struct TerminalDialog {
    const DialogTemplate* layout;
    std::vector<std::string> texts;  // per item
    std::vector<bool> checked;       // per item
    bool ended = false;
    INT_PTR result = 0;
};

TerminalDialog* DialogOf(HWND window) { return reinterpret_cast<TerminalDialog*>(window); }
HWND WindowOf(TerminalDialog* dialog) { return reinterpret_cast<HWND>(dialog); }

// Each edit control is a prompt (the dialog's caption for the first one),
// masked for ES_PASSWORD; each run of radio buttons one choice among their
// texts, none preselected; then the push button. False at the end of input.
bool FillIn(const Terminal& terminal, TerminalDialog& dialog, DLGPROC procedure) {
    const DialogTemplate& layout = *dialog.layout;
    bool captionShown = false;
    for (int i = 0; i < layout.itemCount;) {
        const DialogItem& item = layout.items[i];
        if (IsEdit(item)) {
            const std::string prompt = captionShown ? std::string("> ") : std::string(layout.caption) + " ";
            captionShown = true;
            if (!terminal.Ask(prompt, dialog.texts[i], (item.style & ES_PASSWORD) == 0)) return false;
            procedure(WindowOf(&dialog), WM_COMMAND, MAKEWPARAM(item.id, EN_CHANGE), 0);
            ++i;
        } else if (IsAutoRadio(item)) {
            int end = i;
            std::vector<std::string> names;
            while (end < layout.itemCount && IsAutoRadio(layout.items[end])) names.push_back(layout.items[end++].text);
            std::string prompt, letters;
            for (std::size_t n = 0; n < names.size(); ++n) {
                prompt += (n == 0 ? "" : n + 1 == names.size() ? " or " : ", ") + names[n];
                letters += (n == 0 ? "" : "/") + std::string(1, char(std::tolower(names[n][0])));
            }
            const int chosen = AskChoice(terminal, prompt + "? [" + letters + "] ", names, true);
            if (chosen == -2) return false;
            for (int k = i; k < end; ++k) dialog.checked[k] = (k - i == chosen);
            i = end;
        } else {
            ++i;
        }
    }
    // The dialog's default push button: Enter on the last line presses it.
    for (int i = 0; i < layout.itemCount; ++i)
        if (IsPushButton(layout.items[i])) {
            procedure(WindowOf(&dialog), WM_COMMAND, WPARAM(layout.items[i].id), 0);
            break;
        }
    return true;
}

}  // namespace

INT_PTR TerminalDialogBox(const DialogTemplate* layout, DLGPROC procedure, LPARAM initParam) {
    Terminal terminal;
    if (!terminal.IsOpen()) return -1;
    TerminalDialog dialog{layout, std::vector<std::string>(std::size_t(layout->itemCount)),
                          std::vector<bool>(std::size_t(layout->itemCount))};
    for (int i = 0; i < layout->itemCount; ++i) dialog.texts[std::size_t(i)] = layout->items[i].text;
    procedure(WindowOf(&dialog), WM_INITDIALOG, 0, initParam);
    // A dialog whose procedure does not end it on OK is asked again, as the
    // system's dialog stays open; the end of input is the only other way out.
    while (!dialog.ended)
        if (!FillIn(terminal, dialog, procedure)) return -1;
    return dialog.result;
}

BOOL TerminalSetDlgItemText(HWND window, int id, LPCSTR text) {
    TerminalDialog* dialog = DialogOf(window);
    const int i = ItemIndex(*dialog->layout, id);
    if (i < 0) return FALSE;
    dialog->texts[std::size_t(i)] = text ? text : "";
    return TRUE;
}

UINT TerminalGetDlgItemText(HWND window, int id, LPSTR buffer, int size) {
    if (size <= 0) return 0;
    TerminalDialog* dialog = DialogOf(window);
    const int i = ItemIndex(*dialog->layout, id);
    const std::string text = i < 0 ? std::string() : dialog->texts[std::size_t(i)];
    const std::size_t length = text.size() < std::size_t(size - 1) ? text.size() : std::size_t(size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return UINT(length);
}

UINT TerminalIsDlgButtonChecked(HWND window, int id) {
    TerminalDialog* dialog = DialogOf(window);
    const int i = ItemIndex(*dialog->layout, id);
    return i >= 0 && dialog->checked[std::size_t(i)] ? BST_CHECKED : BST_UNCHECKED;
}

BOOL TerminalEndDialog(HWND window, INT_PTR result) {
    TerminalDialog* dialog = DialogOf(window);
    dialog->ended = true;
    dialog->result = result;
    return TRUE;
}
