#include "platform/posix/terminal/tty.h"

#include "platform/posix/ending_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <iterator>

namespace {

// Echo is restored when a signal ends the program while a password is being
// typed, so the user's shell is not left blind.
volatile sig_atomic_t echoFd = -1;
struct termios echoSaved, echoHidden;
volatile sig_atomic_t resumed = 0;  // set after a stop at a hidden prompt
// The ending signals, and Ctrl-Z, which must give the shell its echo back too.
const int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
struct sigaction savedActions[std::size(kPromptSignals)];

void RestoreEchoAndDie(int signal) {
    if (echoFd >= 0) tcsetattr(echoFd, TCSAFLUSH, &echoSaved);
    EndBySignal(signal);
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

int IndexOf(int signal) {
    for (int i = 0; i < int(std::size(kPromptSignals)); ++i)
        if (kPromptSignals[i] == signal) return i;
    return 0;
}

}  // namespace

Terminal::Terminal() : fd_(open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY)) {}

Terminal::~Terminal() {
    if (fd_ >= 0) close(fd_);
}

void WriteAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t put = write(fd, p, left);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        p += put;
        left -= std::size_t(put);
    }
}

void Terminal::Write(const std::string& text) const { WriteAll(fd_, text); }

bool Terminal::Ask(const std::string& prompt, std::string& line, bool echo) const {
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

void Terminal::HideEcho() const {
    if (tcgetattr(fd_, &echoSaved) != 0) return;
    echoHidden = echoSaved;
    echoHidden.c_lflag &= ~tcflag_t(ECHO);
    for (int signal : kPromptSignals) {
        struct sigaction restore = {};
        restore.sa_handler = signal == SIGTSTP ? RestoreEchoAndStop : RestoreEchoAndDie;
        sigaction(signal, &restore, &savedActions[IndexOf(signal)]);
    }
    echoFd = fd_;
    tcsetattr(fd_, TCSAFLUSH, &echoHidden);
}

void Terminal::ShowEcho() const {
    if (echoFd < 0) return;
    tcsetattr(fd_, TCSAFLUSH, &echoSaved);
    echoFd = -1;
    for (int signal : kPromptSignals) sigaction(signal, &savedActions[IndexOf(signal)], nullptr);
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
