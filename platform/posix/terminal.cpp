// The window services on a terminal: message boxes on standard error,
// questions, choosers and dialogs asked on the controlling terminal.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform.h"
#include "platform/posix/dialog_template.h"
#include "platform/posix/terminal.h"

namespace {

// ---- The terminal -------------------------------------------------------

// Echo is restored when a signal ends the program while a password is being
// typed, so the user's shell is not left blind.
volatile sig_atomic_t echoFd = -1;
struct termios echoSaved, echoHidden;
volatile sig_atomic_t resumed = 0;  // set after a stop at a hidden prompt
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

void RestoreEchoAndDie(int signal) {
    if (echoFd >= 0) tcsetattr(echoFd, TCSAFLUSH, &echoSaved);
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigaction(signal, &standard, nullptr);
    raise(signal);
}

// Ctrl-Z at a hidden prompt: the shell gets its terminal back with echo on
// while the program is stopped; once it goes on (fg), echo goes off again
// before anything more can be typed, and the prompt is shown anew, since
// what was typed before the stop was thrown away with the line.
void RestoreEchoAndStop(int) {
    const int saved = errno;
    const int fd = echoFd;
    if (fd >= 0) tcsetattr(fd, TCSAFLUSH, &echoSaved);
    struct sigaction standard = {}, mine;
    standard.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &standard, &mine);
    raise(SIGTSTP);  // held back while the handler runs; let through, it stops here
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    // Going on after SIGCONT.
    sigaction(SIGTSTP, &mine, nullptr);
    if (fd >= 0) tcsetattr(fd, TCSAFLUSH, &echoHidden);
    resumed = 1;
    errno = saved;
}

class Terminal {
public:
    Terminal() : fd_(open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY)) {}
    ~Terminal() {
        if (fd_ >= 0) close(fd_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool IsOpen() const { return fd_ >= 0; }

    void Write(const std::string& text) const {
        const char* p = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            const ssize_t put = write(fd_, p, left);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return;
            p += put;
            left -= std::size_t(put);
        }
    }

    // Shows prompt and reads one line without its line end; false at the
    // end of input. Echo goes off before the prompt shows, so that nothing
    // typed once it is seen can appear on the screen or be thrown away.
    bool Ask(const std::string& prompt, std::string& line, bool echo) const {
        if (!echo) HideEcho();
        resumed = 0;
        Write(prompt);
        line.clear();
        bool got = false;
        for (;;) {
            if (resumed) {
                resumed = 0;
                line.clear();
                got = false;
                Write(prompt);
            }
            char c;
            const ssize_t n = read(fd_, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got = true;
            if (c == '\n') break;
            line += c;
        }
        if (!echo) {
            ShowEcho();
            Write("\n");
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return got;
    }

private:
    void HideEcho() const {
        if (tcgetattr(fd_, &echoSaved) != 0) return;
        echoHidden = echoSaved;
        echoHidden.c_lflag &= ~tcflag_t(ECHO);
        for (int signal : kEndingSignals) {
            struct sigaction restore = {};
            restore.sa_handler = signal == SIGTSTP ? RestoreEchoAndStop : RestoreEchoAndDie;
            sigaction(signal, &restore, &saved_[IndexOf(signal)]);
        }
        echoFd = fd_;
        tcsetattr(fd_, TCSAFLUSH, &echoHidden);
    }

    void ShowEcho() const {
        if (echoFd < 0) return;
        tcsetattr(fd_, TCSAFLUSH, &echoSaved);
        echoFd = -1;
        for (int signal : kEndingSignals) sigaction(signal, &saved_[IndexOf(signal)], nullptr);
    }

    static int IndexOf(int signal) {
        for (int i = 0; i < int(std::size(kEndingSignals)); ++i)
            if (kEndingSignals[i] == signal) return i;
        return 0;
    }

    int fd_;
    mutable struct sigaction saved_[std::size(kEndingSignals)] = {};
};

// Asks until the answer is one of the choices' first letters (or the whole
// word), case aside; an empty answer is allowed when allowNone. Returns the
// choice's index, -1 for none, -2 at the end of input.
int AskChoice(const Terminal& terminal, const std::string& prompt, const std::vector<std::string>& choices,
              bool allowNone) {
    for (;;) {
        std::string answer;
        if (!terminal.Ask(prompt, answer, true)) return -2;
        if (answer.empty() && allowNone) return -1;
        for (std::size_t i = 0; i < choices.size(); ++i) {
            const std::string& choice = choices[i];
            const bool letter = answer.size() == 1 && std::tolower(answer[0]) == std::tolower(choice[0]);
            const bool word = strcasecmp(answer.c_str(), choice.c_str()) == 0;
            if (letter || word) return int(i);
        }
    }
}

// ---- Message boxes ------------------------------------------------------

int AskYesNoCancel(LPCSTR text, LPCSTR caption) {
    Terminal terminal;
    if (!terminal.IsOpen()) return IDCANCEL;
    terminal.Write(std::string(caption) + " " + text + "\n");
    const int answer = AskChoice(terminal, "Yes, No or Cancel? [y/n/c] ", {"Yes", "No", "Cancel"}, false);
    return answer == 0 ? IDYES : answer == 1 ? IDNO : IDCANCEL;
}

// ---- Dialogs ------------------------------------------------------------

struct TerminalDialog {
    const DialogTemplate* layout;
    std::vector<std::string> texts;  // per item
    std::vector<bool> checked;       // per item
    bool ended = false;
    INT_PTR result = 0;

    int IndexOf(int id) const {
        for (int i = 0; i < layout->itemCount; ++i)
            if (layout->items[i].id == id) return i;
        return -1;
    }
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

// ---- Choosers -----------------------------------------------------------

bool Exists(const std::string& path, bool& isFolder) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return false;
    isFolder = S_ISDIR(info.st_mode);
    return true;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Why the system's chooser would refuse name under flags, or "" if it takes it.
std::string Refusal(const std::string& name, DWORD flags) {
    bool isFolder = false;
    if (Exists(name, isFolder)) return isFolder ? name + ": this is a folder; choose a file." : "";
    if (flags & OFN_FILEMUSTEXIST) return name + ": file not found. Check the file name and try again.";
    bool parentIsFolder = false;
    if ((flags & OFN_PATHMUSTEXIST) && !(Exists(FolderOf(name), parentIsFolder) && parentIsFolder))
        return name + ": folder not found. Check the path and try again.";
    return "";
}

}  // namespace

int TerminalMessageBox(LPCSTR text, LPCSTR caption, UINT type) {
    if ((type & MB_TYPEMASK) == MB_YESNOCANCEL) return AskYesNoCancel(text, caption);
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    return IDOK;
}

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
    if (IsTerminalModeless(window)) return TerminalModelessSetText(window, id, text);
    TerminalDialog* dialog = DialogOf(window);
    const int i = dialog->IndexOf(id);
    if (i < 0) return FALSE;
    dialog->texts[std::size_t(i)] = text ? text : "";
    return TRUE;
}

UINT TerminalGetDlgItemText(HWND window, int id, LPSTR buffer, int size) {
    if (size <= 0) return 0;
    TerminalDialog* dialog = DialogOf(window);
    const int i = dialog->IndexOf(id);
    const std::string text = i < 0 ? std::string() : dialog->texts[std::size_t(i)];
    const std::size_t length = text.size() < std::size_t(size - 1) ? text.size() : std::size_t(size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return UINT(length);
}

UINT TerminalIsDlgButtonChecked(HWND window, int id) {
    TerminalDialog* dialog = DialogOf(window);
    const int i = dialog->IndexOf(id);
    return i >= 0 && dialog->checked[std::size_t(i)] ? BST_CHECKED : BST_UNCHECKED;
}

BOOL TerminalEndDialog(HWND window, INT_PTR result) {
    TerminalDialog* dialog = DialogOf(window);
    dialog->ended = true;
    dialog->result = result;
    return TRUE;
}

BOOL TerminalGetOpenFileName(OPENFILENAMEA* choice) {
    Terminal terminal;
    if (!terminal.IsOpen() || !choice->lpstrFile || choice->nMaxFile == 0) return FALSE;
    for (;;) {
        const std::string title = choice->lpstrTitle ? choice->lpstrTitle : "Open";
        std::string name;
        if (!terminal.Ask(title + ": ", name, true) || name.empty()) return FALSE;
        // Too long for the record: said, and asked again, as for any other
        // name the chooser can't take (the user did not choose to stop).
        const std::string refusal =
            name.size() >= choice->nMaxFile
                ? "The name is too long (at most " + std::to_string(choice->nMaxFile - 1) + " characters)."
                : Refusal(name, choice->Flags);
        if (!refusal.empty()) {
            terminal.Write(refusal + "\n");
            continue;
        }
        std::memcpy(choice->lpstrFile, name.c_str(), name.size() + 1);
        return TRUE;
    }
}
