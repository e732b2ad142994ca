/*
 * Programs under test are started as child processes, their output gathered and the way they ended
 * reported. Each child is forked, given its descriptors, put under the caller's limits and only
 * then turned into the program, so nothing set for it touches the test process. One path joins
 * both outputs in a pipe without a terminal, the other gives the program a pseudo-terminal that a
 * test can type into, watch and resize. In both, finishing collects output first or alongside the
 * wait, kills what outlasts the deadline, and marks the child as reaped so that the destructor
 * leaves its process number alone. Helpers look into /proc, feed named pipes and write X authority
 * files.
 */
#include "tests/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRunTimeout = std::chrono::seconds(60);

// The checker's words from ORV_RUN_UNDER, if any, then the program's.
std::vector<std::string> CommandWords(const std::string& program, const std::vector<std::string>& args) {
    // The variable is split at white space alone, quotes meaning nothing: "tool -q" puts the two
    // words "tool" and "-q" before the program.
    std::vector<std::string> words;
    if (const char* under = std::getenv("ORV_RUN_UNDER")) {
        std::istringstream in(under);
        for (std::string word; in >> word;) words.push_back(word);
    }
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

// Replaces the process or ends it with 127, the shell's status for a command that can't be run; it
// never returns into the test's code. The argv pointers lead into words, which therefore has to
// live until the exec. Since the folder is changed first, a relative program path with a slash in
// it is looked up from dir.
[[noreturn]] void Exec(const std::string& program, const std::vector<std::string>& args, const std::string& dir) {
    const std::vector<std::string> words = CommandWords(program, args);
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    if (chdir(dir.c_str()) == 0) execvp(argv[0], argv.data());
    _exit(127);
}

// As a shell starts a program: the signals at their defaults, none blocked.
void DefaultSignals() {
    // SIGKILL and SIGSTOP can't be changed; the calls for them fail without effect.
    for (int signal = 1; signal < NSIG; ++signal) std::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Runs in the child between fork and exec, and the order matters: ignored signals come after the
// reset that would undo them, and the user is changed last, while earlier steps still have the
// test's rights. A negative file size, umask or user leaves that setting as it is. Ignored
// signals, limits, umask and environment all outlive the exec.
void ApplyLimits(const Limits& limits) {
    DefaultSignals();
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    for (const int signal : limits.ignoredSignals) std::signal(signal, SIG_IGN);
    if (limits.maxFileSize >= 0) {
        const rlimit size{rlim_t(limits.maxFileSize), rlim_t(limits.maxFileSize)};
        setrlimit(RLIMIT_FSIZE, &size);
    }
    if (limits.umask >= 0) umask(mode_t(limits.umask));
    // Processor time outlives exec: spent here, it counts for the program.
    for (timespec used{}; clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) == 0 &&
                          double(used.tv_sec) + double(used.tv_nsec) / 1e9 < limits.cpuSpentSeconds;) {
    }
    // The system's reasons in the words the tests' own strerror has for them
    // (the C locale's), whatever the tester's language; the characters stay.
    if (const char* all = std::getenv("LC_ALL"); all && *all) {
        // LC_ALL would override LC_MESSAGES, so its value moves to LC_CTYPE, which keeps the
        // character set, before it is removed.
        setenv("LC_CTYPE", all, 1);
        unsetenv("LC_ALL");
    }
    setenv("LC_MESSAGES", "C", 1);
    unsetenv("LANGUAGE");
    // Put in after the language settings, so that a test's own entries win over them. putenv keeps
    // the pointer instead of copying the text, so limits must stay alive until the exec.
    for (const std::string& entry : limits.environment) putenv(const_cast<char*>(entry.c_str()));
    // Descriptors 0 to 2 have been set up by the caller at this point, so a test can have the
    // program start without one of them.
    for (const int fd : limits.closed) close(fd);
    // Groups go before the user: once setuid has given up root, the process may no longer change
    // them. A failure ends the child with 126 rather than running the program with the wrong
    // rights.
    if (limits.user >= 0 && (setgroups(0, nullptr) != 0 || setgid(gid_t(limits.user)) != 0 ||
                             setuid(uid_t(limits.user)) != 0))
        _exit(126);
}

// Reads what fd has into text until it closes or the deadline passes.
bool Drain(int fd, std::string& text, Clock::time_point deadline) {
    // The time left is worked out anew each round, so a steady trickle of output can't extend the
    // deadline. End of file and a read error both count as closed.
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

// Fills in how pid ended, killing it at the deadline.
void WaitFor(int pid, Clock::time_point deadline, Outcome& outcome) {
    int status = 0;
    for (;;) {
        const int done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        // No such child to wait for: the outcome keeps the values it came with, as it does after a
        // kill at the deadline.
        if (done < 0) return;
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        usleep(2000);
    }
    if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
}

// The session's small shell: the program as a job in the foreground, taken
// back into the foreground after it stopped when "fg" is typed. A job that
// did not start it would be alone in its session, where the system ignores
// Ctrl-Z (a stopped job there could never be woken by anyone).
[[noreturn]] void RunAsJob(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                           const Limits& limits) {
    std::signal(SIGTTOU, SIG_IGN);  // to take the terminal back from the job
    int ready[2];
    // This pipe holds the job back until it owns the terminal; started earlier, it could be
    // stopped for touching the terminal from the background.
    if (pipe(ready) != 0) _exit(127);
    const pid_t job = fork();
    if (job < 0) _exit(127);
    if (job == 0) {
        // With its own copy of the write end closed, the job reads end of file and exits if the
        // shell dies before sending the go-ahead.
        close(ready[1]);
        setpgid(0, 0);
        char go;
        if (read(ready[0], &go, 1) != 1) _exit(127);  // until the terminal is the job's
        close(ready[0]);
        ApplyLimits(limits);
        Exec(program, args, dir);
    }
    close(ready[0]);
    // Set here as well as in the job, so that the group exists before tcsetpgrp whichever of the
    // two runs first.
    setpgid(job, job);
    tcsetpgrp(0, job);
    if (write(ready[1], "g", 1) != 1) _exit(127);
    close(ready[1]);
    for (;;) {
        int status = 0;
        if (waitpid(job, &status, WUNTRACED) != job) _exit(127);
        if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
        // A signal's number is passed on in the exit status, as shells do: SIGTERM, 15, becomes
        // 143.
        if (WIFSIGNALED(status)) _exit(128 + WTERMSIG(status));
        // The shell must be in the foreground to read the terminal, else its read for "fg" would
        // itself be stopped.
        tcsetpgrp(0, getpgrp());
        const char stopped[] = "\r\n[stopped]\r\n";
        if (write(1, stopped, sizeof stopped - 1) < 0) _exit(127);
        for (std::string line;;) {
            char c;
            if (read(0, &c, 1) != 1) _exit(127);
            if (c != '\n') {
                line += c;
            } else if (line == "fg") {
                break;
            } else {
                line.clear();
            }
        }
        // The terminal is handed over before the job is woken; the other way round it could wake
        // in the background and stop again. The negative number signals the job's whole group.
        tcsetpgrp(0, job);
        kill(-job, SIGCONT);
    }
}

}  // namespace

RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& args,
                               const std::string& dir, const Limits& limits) {
    int pipe_fds[2];
    // Close-on-exec drops the pipe's original ends in the program, while the copies dup2 makes at
    // 1 and 2 stay open.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        setsid();  // no controlling terminal, as under a script or in CI
        const int none = open("/dev/null", O_RDONLY);
        dup2(none, 0);
        dup2(pipe_fds[1], 1);
        dup2(pipe_fds[1], 2);
        ApplyLimits(limits);
        Exec(program, args, dir);
    }
    // While the test held this end too, reading would never come to end of file.
    close(pipe_fds[1]);
    output_ = pipe_fds[0];
}

RunningProgram::~RunningProgram() {
    if (!reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(output_);
}

void RunningProgram::Signal(int signal) const { kill(pid_, signal); }

// Output is drained before the wait: a program that fills the pipe blocks until someone reads, and
// would never end. Both steps share one deadline. If draining uses it up, WaitFor still asks once,
// so a program that has already ended reports its real status and only a running one is killed.
Outcome RunningProgram::Finish(std::chrono::milliseconds timeout) {
    Outcome outcome;
    const auto deadline = Clock::now() + timeout;
    Drain(output_, outcome.output, deadline);
    WaitFor(pid_, deadline, outcome);
    reaped_ = true;
    return outcome;
}

Outcome RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                   const Limits& limits) {
    return RunningProgram(program, args, dir, limits).Finish(kRunTimeout);
}

namespace {

// Whether the descriptor of /proc/PID/fd/N was opened for writing, as its
// fdinfo says ("flags:" in octal).
bool OpenForWriting(const std::filesystem::path& fd) {
    // /proc/12/fd/3 leads to /proc/12/fdinfo/3. Flags of 0100001 there, read as octal, leave 1
    // (O_WRONLY) under O_ACCMODE, so the answer is true; 0100000 leaves O_RDONLY.
    std::ifstream info(fd.parent_path().parent_path() / "fdinfo" / fd.filename());
    for (std::string word; info >> word;)
        if (word == "flags:") {
            int flags = 0;
            info >> std::oct >> flags;
            return (flags & O_ACCMODE) != O_RDONLY;
        }
    return false;
}

}  // namespace

// Gives -1 when no regular file is open for writing or the process's folder can't be opened; an
// empty file gives 0.
long long LargestOpenFile(int pid) {
    long long largest = -1;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        struct stat info;  // of the file the descriptor leads to
        if (stat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > largest &&
            OpenForWriting(entry.path()))
            largest = info.st_size;
    }
    return largest;
}

// Looks every 2 ms for up to 20 s, so a test can act while the program is in the middle of
// writing.
bool HoldsFileOf(int pid, long long size) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    for (; Clock::now() < deadline; usleep(2000))
        if (LargestOpenFile(pid) >= size) return true;
    return false;
}

// The pipe exists when this returns, but the writer's open blocks until a reader comes. Ten bytes
// with a piece of 4 go out as 4, 4 and 2; a piece of 0 offers all that is left at each write. With
// stall the writer keeps its end open afterwards, so the reader gets no end of file. The caller
// has to kill and reap the returned process.
int FeedNamedPipe(const std::string& path, const std::vector<std::uint8_t>& data, std::size_t piece, int pauseMs,
                  bool stall) {
    if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path);
    const int writer = fork();
    if (writer < 0) throw std::runtime_error("fork");
    if (writer == 0) {
        signal(SIGPIPE, SIG_IGN);  // a reader that stopped ends the writes with EPIPE
        const int fd = open(path.c_str(), O_WRONLY);
        const std::size_t most = piece > 0 ? piece : data.size();
        for (std::size_t done = 0; fd >= 0 && done < data.size();) {
            const ssize_t put = write(fd, data.data() + done, std::min(most, data.size() - done));
            if (put <= 0) break;
            done += std::size_t(put);
            if (pauseMs > 0) usleep(useconds_t(pauseMs) * 1000);
        }
        while (stall) pause();
        _exit(0);
    }
    return writer;
}

SlowPipe::SlowPipe(const std::string& path, const std::vector<std::uint8_t>& data, std::size_t piece, int pauseMs)
    : writer_(FeedNamedPipe(path, data, piece, pauseMs)) {}

SlowPipe::~SlowPipe() {
    // A writer that has ended keeps its process number until it is waited for, so the signal can't
    // hit a stranger.
    kill(writer_, SIGKILL);  // still waiting for a reader that never came, or done
    waitpid(writer_, nullptr, 0);
}

void WriteXAuthority(const std::string& path, const std::vector<XCookie>& entries) {
    std::ofstream out(path, std::ios::binary);
    // Lengths and the family are two bytes, high byte first: the 18 characters of the cookie's
    // scheme name are announced as 0x00 0x12.
    const auto number16 = [&out](std::size_t value) { out.put(char(value >> 8 & 0xFF)).put(char(value & 0xFF)); };
    const auto field = [&](const std::string& text) {
        number16(text.size());
        out << text;
    };
    for (const XCookie& entry : entries) {
        number16(entry.family);
        field(entry.address);
        field(entry.number);
        field("MIT-MAGIC-COOKIE-1");
        field(entry.cookie);
    }
}

std::string HostName() {
    char name[256] = {};
    // The last byte stays zero, since a name cut to fit need not be terminated; a failed call
    // gives an empty name.
    gethostname(name, sizeof name - 1);
    return name;
}

TerminalSession::TerminalSession(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& dir, bool asJob, const Limits& limits) {
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 200;
    // The child leads a new session with the pseudo-terminal as its controlling terminal and
    // descriptors 0 to 2. With asJob, pid_ is the small shell and the program is its child.
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty");
    if (pid_ == 0) {
        DefaultSignals();
        if (asJob) RunAsJob(program, args, dir, limits);
        ApplyLimits(limits);
        Exec(program, args, dir);
    }
}

TerminalSession::~TerminalSession() {
    if (!reaped_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
}

// Does one read at most, so callers loop. Nothing within the wait, or a failed read, leaves the
// screen as it was.
void TerminalSession::Pump(std::chrono::milliseconds wait) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, int(wait.count())) <= 0) return;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) screen_.append(buffer, std::size_t(n));
}

// Each match moves seen_ past itself, so waiting twice for the same prompt needs it to appear
// twice. The search restarts from seen_ after each read, which finds text that arrived in two
// parts, and it comes before the time check, so text already there is found even with no time
// left.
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

// Enter sends a carriage return; the terminal's usual input setting turns it into the newline that
// RunAsJob looks for.
void TerminalSession::TypeLine(const std::string& text) { TypeKeys(text + "\r"); }

void TerminalSession::TypeKeys(const std::string& keys) {
    if (write(master_, keys.data(), keys.size()) != ssize_t(keys.size())) throw std::runtime_error("type");
}

void TerminalSession::Resize(unsigned short columns) {
    winsize size{};
    size.ws_row = 40;
    size.ws_col = columns;
    // A changed size makes the system send SIGWINCH to the terminal's foreground group.
    if (ioctl(master_, TIOCSWINSZ, &size) != 0) throw std::runtime_error("resize");
}

// For a session started with asJob this reaches the shell, not the job.
void TerminalSession::Signal(int signal) const { kill(pid_, signal); }

bool TerminalSession::Echoes() const {
    termios settings{};
    // On Linux the master end reports the settings the program made on its own end; a failed query
    // counts as no echo.
    return tcgetattr(master_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

// Reading goes on during the wait, as a program blocked on a full terminal would never end. The
// outcome holds the whole screen, also what Expect has passed. A kill at the deadline gives status
// -1; a job ended by SIGTERM shows as status 143, because the shell exits normally.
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
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, screen_, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}
