#include "platform/posix/terminal/tty.h"

#include "platform/posix/descriptors.h"
#include "platform/posix/ending_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cwchar>
#include <locale.h>
#include <memory>
#include <type_traits>

namespace {

volatile sig_atomic_t echoFd = -1;  // the terminal while its prompt is hidden
struct termios echoSaved, echoHidden;
// Set after Ctrl-Z at a hidden prompt: 1 once the program goes on after
// the stop, 2 when the stop did not happen (a program whose process group
// no shell looks after is not stopped by the terminal's Ctrl-Z).
volatile sig_atomic_t resumed = 0;
volatile sig_atomic_t continued = 0;
EndingSignals prompting;
struct sigaction stopBefore, continueBefore;
bool stopTaken = false;

void NoteContinued(int) { continued = 1; }

// A signal at a hidden prompt, ending the program or stopping it (Ctrl-Z),
// gives the shell its terminal back with echo on. Once a stopped program
// goes on (fg), echo goes off again before anything more can be typed, and
// the prompt is shown anew: what was typed before the stop was thrown away.
void RestoreEcho(int signal) {
    const int saved = errno;
    const int fd = echoFd;
    if (fd >= 0) tcsetattr(fd, TCSAFLUSH, &echoSaved);
    if (signal != SIGTSTP) return EndBySignal(signal);
    struct sigaction mine;
    sigaction(SIGTSTP, nullptr, &mine);
    continued = 0;
    ActAsDefault(SIGTSTP);
    sigaction(SIGTSTP, &mine, nullptr);
    if (fd >= 0) tcsetattr(fd, TCSAFLUSH, &echoHidden);
    resumed = continued ? 1 : 2;
    errno = saved;
}

// Ctrl-Z is taken unless the caller ignored it: then it does nothing.
void TakeStop() {
    if (sigaction(SIGTSTP, nullptr, &stopBefore) != 0 || stopBefore.sa_handler == SIG_IGN) return;
    struct sigaction note = {}, stop = {};
    note.sa_handler = NoteContinued;
    stop.sa_handler = RestoreEcho;
    sigemptyset(&note.sa_mask);
    sigemptyset(&stop.sa_mask);
    sigaction(SIGCONT, &note, &continueBefore);
    stopTaken = sigaction(SIGTSTP, &stop, nullptr) == 0;
}

void GiveStopBack() {
    if (!stopTaken) return;
    sigaction(SIGTSTP, &stopBefore, nullptr);
    sigaction(SIGCONT, &continueBefore, nullptr);
    stopTaken = false;
}

void HideEcho(int fd) {
    if (tcgetattr(fd, &echoSaved) != 0) return;
    echoHidden = echoSaved;
    echoHidden.c_lflag &= ~tcflag_t(ECHO);
    // A key whose signal is ignored (Ctrl-C, Ctrl-Z) leaves what was typed
    // as it was, rather than throwing it away unseen.
    echoHidden.c_lflag |= tcflag_t(NOFLSH);
    prompting.Catch(RestoreEcho, false);
    TakeStop();
    echoFd = fd;
    tcsetattr(fd, TCSAFLUSH, &echoHidden);
}

void ShowEcho(int fd) {
    if (echoFd < 0) return;
    tcsetattr(fd, TCSAFLUSH, &echoSaved);
    echoFd = -1;
    prompting.Release();
    GiveStopBack();
}


}  // namespace

locale_t UserLocale() {
    static const std::unique_ptr<std::remove_pointer_t<locale_t>, decltype(&freelocale)> user(
        [] {
            locale_t own = newlocale(LC_CTYPE_MASK, "", locale_t(nullptr));
            if (!own) own = newlocale(LC_CTYPE_MASK, "C", locale_t(nullptr));
            // The messages' language on top, where it can be had: without
            // it the system speaks English, and the characters stay the user's.
            if (const locale_t both = own ? newlocale(LC_MESSAGES_MASK, "", own) : locale_t(nullptr)) own = both;
            return own;
        }(),
        freelocale);
    return user ? user.get() : LC_GLOBAL_LOCALE;
}

ShownName::ShownName(const std::string& name) {
    const locale_t before = uselocale(UserLocale());
    std::mbstate_t state{};
    for (std::size_t at = 0; at < name.size();) {
        wchar_t c = 0;
        const std::size_t length = std::mbrtowc(&c, name.data() + at, name.size() - at, &state);
        const bool valid = length != std::size_t(-1) && length != std::size_t(-2) && length != 0;
        const int width = valid ? wcwidth(c) : -1;  // -1 for C0, DEL and C1 too
        if (width < 0) {
            characters_.emplace_back("?");
            widths_.push_back(1);
            state = std::mbstate_t{};
        } else if (width == 0 && !characters_.empty()) {
            characters_.back().append(name, at, length);  // a mark on the character before it
        } else {
            characters_.emplace_back(name, at, length);
            widths_.push_back(std::size_t(std::max(width, 1)));
        }
        at += valid ? length : 1;
    }
    uselocale(before);
    for (std::size_t i = 0; i < characters_.size(); ++i) {
        columns_ += widths_[i];
        if (characters_[i] == "/") lastPart_ = 0;
        lastPart_ += widths_[i];
    }
}

std::string ShownName::CutTo(std::size_t columns) const {
    std::string cut;
    if (columns_ <= columns) {
        for (const std::string& c : characters_) cut += c;
        return cut;
    }
    // The last part is kept whole when it fits in three quarters of what is
    // left, the start of the path in the rest; a short last part leaves the
    // two halves.
    const std::size_t keep = columns > 3 ? columns - 3 : 0;
    std::size_t back = std::clamp(lastPart_, keep - keep / 2, keep - keep / 4);
    if (keep > widths_[0]) back = std::min(back, keep - widths_[0]);  // the start keeps one character at least
    std::size_t front = keep - back, used = 0, i = 0;
    for (; i < characters_.size() && used + widths_[i] <= front; ++i) used += widths_[i], cut += characters_[i];
    cut += "...";
    std::size_t from = characters_.size(), tail = 0;
    while (from > i && tail + widths_[from - 1] <= keep - used) tail += widths_[--from];
    for (; from < characters_.size(); ++from) cut += characters_[from];
    return cut;
}

Terminal::Terminal() : fd_(open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY)) {}

Terminal::~Terminal() {
    if (fd_ >= 0) close(fd_);
}

void Terminal::Write(const std::string& text) const { WriteAll(fd_, text); }

bool Terminal::Ask(const std::string& prompt, std::string& line, bool echo) const {
    if (!echo) HideEcho(fd_);
    resumed = 0;
    Write(prompt);
    line.clear();
    bool got = false;
    for (;;) {
        if (resumed) {
            // Asked anew on a line of its own: the shell's, or a new one.
            Write(resumed == 2 ? "\r\n" + prompt : prompt);
            resumed = 0;
            line.clear();
            got = false;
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
        ShowEcho(fd_);
        Write("\n");
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return got;
}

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
