#include "tests/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRunTimeout = std::chrono::seconds(60);

// The checker's words from ORV_RUN_UNDER, if any, then the program's.
std::vector<std::string> CommandWords(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> words;
    if (const char* under = std::getenv("ORV_RUN_UNDER")) {
        std::istringstream in(under);
        for (std::string word; in >> word;) words.push_back(word);
    }
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

[[noreturn]] void Exec(const std::string& program, const std::vector<std::string>& args, const std::string& dir) {
    const std::vector<std::string> words = CommandWords(program, args);
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    if (chdir(dir.c_str()) == 0) execvp(argv[0], argv.data());
    _exit(127);
}

void ApplyLimits(const Limits& limits) {
    if (limits.maxFileSize >= 0) {
        signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
        const rlimit size{rlim_t(limits.maxFileSize), rlim_t(limits.maxFileSize)};
        setrlimit(RLIMIT_FSIZE, &size);
    }
    for (const std::string& entry : limits.environment) putenv(const_cast<char*>(entry.c_str()));
}

// Reads what fd has into text until it closes or the deadline passes.
bool Drain(int fd, std::string& text, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
        text.append(buffer, std::size_t(n));
    }
}

int WaitFor(int pid, Clock::time_point deadline) {
    int status = 0;
    for (;;) {
        const int done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0) return -1;
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(2000);
    }
}

}  // namespace

Outcome RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                   const Limits& limits) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const int pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        setsid();  // no controlling terminal, as under a script or in CI
        const int none = open("/dev/null", O_RDONLY);
        dup2(none, 0);
        dup2(pipe_fds[1], 1);
        dup2(pipe_fds[1], 2);
        ApplyLimits(limits);
        Exec(program, args, dir);
    }
    close(pipe_fds[1]);
    Outcome outcome;
    const auto deadline = Clock::now() + kRunTimeout;
    Drain(pipe_fds[0], outcome.output, deadline);
    close(pipe_fds[0]);
    outcome.status = WaitFor(pid, deadline);
    return outcome;
}

int FeedNamedPipe(const std::string& path, const std::vector<std::uint8_t>& data) {
    if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path);
    const int writer = fork();
    if (writer < 0) throw std::runtime_error("fork");
    if (writer == 0) {
        const int fd = open(path.c_str(), O_WRONLY);
        for (std::size_t done = 0; fd >= 0 && done < data.size();) {
            const ssize_t put = write(fd, data.data() + done, data.size() - done);
            if (put <= 0) break;
            done += std::size_t(put);
        }
        _exit(0);
    }
    return writer;
}

TerminalSession::TerminalSession(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& dir) {
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 200;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty");
    if (pid_ == 0) Exec(program, args, dir);
}

TerminalSession::~TerminalSession() {
    if (!reaped_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
}

void TerminalSession::Pump(std::chrono::milliseconds wait) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, int(wait.count())) <= 0) return;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) screen_.append(buffer, std::size_t(n));
}

bool TerminalSession::Expect(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const std::size_t at = screen_.find(text, seen_);
        if (at != std::string::npos) {
            seen_ = at + text.size();
            return true;
        }
        if (Clock::now() > deadline) return false;
        Pump(std::chrono::milliseconds(20));
    }
}

void TerminalSession::TypeLine(const std::string& text) { TypeKeys(text + "\r"); }

void TerminalSession::TypeKeys(const std::string& keys) {
    if (write(master_, keys.data(), keys.size()) != ssize_t(keys.size())) throw std::runtime_error("type");
}

bool TerminalSession::Echoes() const {
    termios settings{};
    return tcgetattr(master_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

Outcome TerminalSession::Finish(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    int status = 0;
    for (;;) {
        Pump(std::chrono::milliseconds(10));
        const int done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) break;
        if (done < 0) {
            reaped_ = true;
            return {-1, screen_};
        }
        if (Clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            reaped_ = true;
            return {-1, screen_};
        }
    }
    // What it wrote just before it ended.
    for (int i = 0; i < 5; ++i) Pump(std::chrono::milliseconds(5));
    reaped_ = true;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, screen_};
}
