// Running the built program as a person or a script would: as a process with
// no terminal, or on a pseudo-terminal of its own that the test types into.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct Outcome {
    int status = -1;     // exit status, or -1 when it did not exit by itself
    std::string output;  // standard error and output (the terminal's screen for a session)
    int signal = 0;      // the signal that ended it, 0 when it exited
};

struct Limits {
    long long maxFileSize = -1;            // RLIMIT_FSIZE in bytes, -1 for none; writes past it fail
    std::vector<std::string> environment;  // "NAME=value" entries added to the program's environment
    std::vector<int> ignoredSignals;       // ignored from the start, as nohup leaves SIGHUP
    int umask = -1;                        // the file mode creation mask, -1 for the test's own
    // The processor time the process has already spent when the program
    // starts, as if it had run that long (for a processor time limit set
    // later to come soon).
    double cpuSpentSeconds = 0;
    std::vector<int> closed;  // descriptors closed as the program starts, as 2>&- leaves standard error
    int user = -1;            // a root test's program runs as this user (and group of the same number)
};

// Runs program with args in folder dir, with no terminal and no standard
// input, and waits for it (killing it after a time-out). It starts as from a
// shell: every signal at its default action and none blocked, whatever the
// test's own process was given, and no core files; its messages' locale is
// C (LC_MESSAGES, unless the limits' environment says otherwise), so that
// the system's reasons read as the test's strerror says them.
//
// When the environment variable ORV_RUN_UNDER is set, its words are put in
// front of the program's, so that every test can run the program under a
// checker, for example
//   ORV_RUN_UNDER="valgrind --error-exitcode=99 --leak-check=full -q"
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                   const Limits& limits = {});

// The same, started in the background, for a test that acts on it while it
// runs (sends it a signal, say).
class RunningProgram {
public:
    RunningProgram(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                   const Limits& limits = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    void Signal(int signal) const;
    int Pid() const { return pid_; }
    // Waits for the program to end (killing it after the time-out).
    Outcome Finish(std::chrono::milliseconds timeout = std::chrono::seconds(60));

private:
    int pid_ = -1;
    int output_ = -1;
    bool reaped_ = false;
};

// The length of the largest regular file that the process pid holds open
// for writing (its target), named or not (a new target is given its name
// only once it is whole); -1 when it holds none. Files open for reading
// only (a source, or the program's own files under a checker such as
// valgrind) don't count.
long long LargestOpenFile(int pid);

// Waits until the process pid holds open for writing a regular file of at
// least size bytes; false after a time-out.
bool HoldsFileOf(int pid, long long size);

// Makes a named pipe at path and starts a process that writes data into it
// and closes it, as a program at the other end of a pipe would. Returns that
// process's id, for waitpid once the reader is done. With a piece size, it
// writes a piece and then waits pauseMs, as a slow disk or network would,
// and gives up when its reader has gone. With stall, it keeps the pipe open
// once all is written, giving nothing more, until it is killed.
int FeedNamedPipe(const std::string& path, const std::vector<std::uint8_t>& data, std::size_t piece = 0,
                  int pauseMs = 0, bool stall = false);

// A named pipe fed slowly for as long as it exists (FeedNamedPipe).
class SlowPipe {
public:
    SlowPipe(const std::string& path, const std::vector<std::uint8_t>& data, std::size_t piece, int pauseMs);
    ~SlowPipe();
    SlowPipe(const SlowPipe&) = delete;
    SlowPipe& operator=(const SlowPipe&) = delete;

private:
    int writer_;
};

// An X authority file at path, as xauth writes it: for each entry the
// address family (256 this host by name, 65535 any), the address, the
// display number ("" for any) and the MIT-MAGIC-COOKIE-1 cookie.
struct XCookie {
    unsigned family;
    std::string address, number, cookie;
};
void WriteXAuthority(const std::string& path, const std::vector<XCookie>& entries);
std::string HostName();

// The program on a pseudo-terminal that is its controlling terminal. As a
// job: under a small shell of the session's own with job control, which puts
// the program in the foreground, says "[stopped]" when it stops (Ctrl-Z) and
// puts it back in the foreground when "fg" is typed, as an interactive shell
// does; its status is the program's. The limits' signals and environment
// are the program's, as for RunProgram.
class TerminalSession {
public:
    TerminalSession(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                    bool asJob = false, const Limits& limits = {});
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Waits until text appears on the screen after what was already awaited;
    // false if it does not within the time-out.
    bool Expect(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Types text and presses Enter.
    void TypeLine(const std::string& text);
    // Types raw keys (for example "\x03" for Ctrl-C, "\x04" for Ctrl-D).
    void TypeKeys(const std::string& keys);
    // Makes the terminal columns wide, as a person resizing its window does.
    void Resize(unsigned short columns);
    // Sends the program a signal, as another process would.
    void Signal(int signal) const;
    // Whether the terminal echoes what is typed, as the program left it.
    bool Echoes() const;
    // Waits for the program to end and returns what it showed.
    Outcome Finish(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    const std::string& Screen() const { return screen_; }
    int Pid() const { return pid_; }

private:
    void Pump(std::chrono::milliseconds wait);
    int master_ = -1;
    int pid_ = -1;
    bool reaped_ = false;
    std::string screen_;
    std::size_t seen_ = 0;
};
