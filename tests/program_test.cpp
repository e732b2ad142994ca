// What the Linux program does as a Linux user expects of any program: its
// own words, answered on standard output with no file touched; the rights
// of a target it creates; the signals that end it while it codes. (The
// command-line cases of both builds are the tables in tests/cases.)
#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/expected.h"
#include "tests/process.h"
#include "tests/scratch.h"

namespace {

const std::string kOrv = ORV_PROGRAM;

TEST(ProgramWords, HelpAndVersionOnStandardOutput) {
    Scratch scratch;
    struct Case {
        const char* word;
        std::string said;
    } cases[] = {
        {"--help", Golden("help.txt")},
        {"-h", Golden("help.txt")},
        {"--version", "orv " ORV_VERSION "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // Standard error thrown away: only what stands on standard output.
        const Outcome outcome =
            RunProgram("/bin/sh", {"-c", "exec \"$0\" \"$1\" 2>/dev/null", kOrv, c.word}, scratch.Dir());
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.output, c.said);
        EXPECT_TRUE(std::filesystem::is_empty(scratch.Dir()));
    }
}

// An answer that can't be written fails, as with any program: standard
// output closed (>&-) is not taken for /dev/null, which the program puts
// on closed descriptors only for a run that codes.
TEST(ProgramWords, AnswerIntoAClosedOutputFails) {
    Scratch scratch;
    const Outcome outcome = RunProgram("/bin/sh", {"-c", "exec \"$0\" --help >&-", kOrv}, scratch.Dir());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.output, "");
}

// A target the program creates is no easier to read than its source, as
// with cp: the source's read, write and execute bits, less the umask; no
// other bits. A target that exists keeps its own.
TEST(NewTarget, TakesTheSourcesPermissions) {
    Scratch scratch;
    const Bytes source = RandomBytes(100'000, 1);
    struct Case {
        mode_t source;
        int umask;
        int existing;  // the target's mode before the run, -1 for none
        mode_t target;
    } cases[] = {
        {0600, 022, -1, 0600},  // decoding a private file gives a private file
        {0640, 022, -1, 0640},
        {0755, 022, -1, 0755},
        {0666, 027, -1, 0640},  // the umask still applies
        {0444, 022, -1, 0444},
        {04755, 0, -1, 0755},   // never set-user-id
        {0600, 022, 0644, 0644},
        {0644, 022, 0600, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + " " + std::to_string(c.umask) + " " + std::to_string(c.existing));
        std::filesystem::remove(scratch.Path("target"));
        scratch.Write("source", source);
        ASSERT_EQ(chmod(scratch.Path("source").c_str(), c.source), 0);
        if (c.existing >= 0) {
            scratch.Write("target", ToBytes("old"));
            ASSERT_EQ(chmod(scratch.Path("target").c_str(), mode_t(c.existing)), 0);
        }
        Limits limits;
        limits.umask = c.umask;
        ASSERT_EQ(RunProgram(kOrv, {"e", "source", "target", "#pw"}, scratch.Dir(), limits).status, 0);
        struct stat info;
        ASSERT_EQ(stat(scratch.Path("target").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.target);
        EXPECT_EQ(scratch.Read("target"), Coded(source, ToBytes("pw")));
    }
}

// A run held open: the source is a named pipe that was fed part bytes, all
// of them coded into the target by now, which the program still holds.
struct HeldRun {
    HeldRun(const Scratch& run, const std::string& target, const Bytes& part, const Limits& limits = {})
        : HeldRun(run, kOrv, {"e", "source", target, "#pw"}, part, limits) {}
    // The same through another program, a shell that sets a limit, say.
    HeldRun(const Scratch& run, const std::string& through, const std::vector<std::string>& args, const Bytes& part,
            const Limits& limits = {})
        : program(through, args, run.Dir(), limits) {
        feed = open(run.Path("source").c_str(), O_WRONLY);
        fed = feed >= 0 && write(feed, part.data(), part.size()) == ssize_t(part.size()) &&
              HoldsFileOf(program.Pid(), (long long)part.size());
    }
    ~HeldRun() {
        if (feed >= 0) close(feed);
    }
    RunningProgram program;
    int feed = -1;
    bool fed = false;
};

// What a target's name leads to after a run that was ended.
enum Left { kNothing, kEmpty, kOld, kPart };

// A signal that ends the program while it codes must not leave the part
// coded so far: that would pass for a whole coded file. Every signal whose
// default action ends a program, from the terminal, a timer, a limit, a
// library's abort or a fault. The source is a named pipe, so the run is held
// open, waiting in read, when the signal comes. A new target has no name
// until it is whole, so any end leaves nothing of it; an existing one, which
// is written in place, is discarded as after a failed write. The program
// then ends by that very signal, as the shell expects.
TEST(Signals, EndingSignalDiscardsTheTargetAndEndsByIt) {
    const Bytes part = RandomBytes(300'000, 5);
    const Bytes old = ToBytes("the file that was there");
    struct Case {
        int signal;
        const char* target;  // "target" or "link" to it
        bool existing;       // whether the target exists before the run
        Left left;           // under the name "target"
    } cases[] = {
        {SIGINT, "target", false, kNothing},
        {SIGINT, "target", true, kNothing},
        {SIGTERM, "target", true, kNothing},
        {SIGHUP, "target", true, kNothing},
        {SIGQUIT, "target", true, kNothing},
        {SIGALRM, "target", true, kNothing},
        {SIGUSR1, "target", true, kNothing},
        {SIGUSR2, "target", true, kNothing},
        {SIGVTALRM, "target", true, kNothing},
        {SIGPROF, "target", true, kNothing},
        {SIGXCPU, "target", true, kNothing},
        {SIGABRT, "target", true, kNothing},  // as a library's abort raises it
        {SIGSEGV, "target", true, kNothing},
        {SIGBUS, "target", true, kNothing},
        {SIGPIPE, "target", true, kNothing},
        {SIGPOLL, "target", true, kNothing},
        {SIGPWR, "target", true, kNothing},
        {SIGSYS, "target", true, kNothing},
        {SIGRTMIN, "target", true, kNothing},
        {SIGRTMAX - 1, "target", true, kNothing},  // SIGRTMAX itself valgrind keeps for its own use
        // A dangling link: a new file where it leads, which has no name there
        // until it is whole. Before, it was made there by name from the start.
        {SIGINT, "link", false, kNothing},
        {SIGTERM, "link", false, kNothing},
        {SIGINT, "link", true, kEmpty},  // the file is emptied, though only the link could be removed
        // The C library keeps the first two real-time signals for itself
        // (thread cancelling, and setting ids in every thread): no program
        // can catch them, so they end the run as SIGKILL does. A new target
        // has no name yet; an existing one keeps the part.
        {32, "target", false, kNothing},
        {33, "target", false, kNothing},
        {32, "target", true, kPart},
        {33, "target", true, kPart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.signal) + " " + c.target + (c.existing ? " existing" : " new"));
        Scratch run;
        ASSERT_EQ(mkfifo(run.Path("source").c_str(), 0600), 0);
        ASSERT_EQ(symlink("target", run.Path("link").c_str()), 0);
        if (c.existing) run.Write("target", old);
        HeldRun held(run, c.target, part);
        ASSERT_TRUE(held.fed);
        held.program.Signal(c.signal);
        const Outcome outcome = held.program.Finish(std::chrono::seconds(10));
        EXPECT_EQ(outcome.signal, c.signal);
        EXPECT_EQ(outcome.output, "");
        if (c.left == kEmpty) {
            EXPECT_EQ(run.Read("target"), Bytes{});
        } else if (c.left == kPart) {
            EXPECT_EQ(run.Read("target"), Coded(part, ToBytes("pw")));
        } else {
            EXPECT_FALSE(run.Exists("target"));
        }
        EXPECT_TRUE(std::filesystem::is_symlink(run.Path("link")));
    }
}

// A new target is given its name only once it is whole. A file or a
// dangling symbolic link that took that name meanwhile is another's: it is
// left as it is, and the run fails.
TEST(NewTarget, ANameTakenMeanwhileIsNotReplaced) {
    const Bytes part = RandomBytes(300'000, 10);
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "link" : "file");
        Scratch run;
        ASSERT_EQ(mkfifo(run.Path("source").c_str(), 0600), 0);
        HeldRun held(run, "target", part);
        ASSERT_TRUE(held.fed);
        if (link) {
            ASSERT_EQ(symlink("elsewhere", run.Path("target").c_str()), 0);
        } else {
            run.Write("target", ToBytes("theirs"));
        }
        close(held.feed);
        held.feed = -1;
        const Outcome outcome = held.program.Finish(std::chrono::seconds(10));
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.output, FileErrorLine("target-not-written", "target", EEXIST));
        if (link) {
            EXPECT_TRUE(std::filesystem::is_symlink(run.Path("target")));
            EXPECT_FALSE(run.Exists("elsewhere"));
        } else {
            EXPECT_EQ(run.Read("target"), ToBytes("theirs"));
        }
    }
}

// Past its processor time limit (ulimit -t) the system sends SIGXCPU,
// whose default action ends the program: the existing target is discarded.
// The program starts with most of a second spent, and once it holds the
// target its limit is set to the next whole second (the limit's unit).
TEST(Signals, ProcessorTimeLimitDiscardsTheTarget) {
    signal(SIGPIPE, SIG_IGN);  // the feed outlives the program
    const Bytes part = RandomBytes(300'000, 8);
    Scratch run;
    ASSERT_EQ(mkfifo(run.Path("source").c_str(), 0600), 0);
    run.Write("target", ToBytes("old"));
    Limits limits;
    limits.cpuSpentSeconds = 0.9;
    HeldRun held(run, "target", part, limits);
    ASSERT_TRUE(held.fed);
    clockid_t clock;
    timespec used{};
    ASSERT_EQ(clock_getcpuclockid(held.program.Pid(), &clock), 0);
    ASSERT_EQ(clock_gettime(clock, &used), 0);
    const rlimit cpu{rlim_t(used.tv_sec + 1), RLIM_INFINITY};
    ASSERT_EQ(prlimit(held.program.Pid(), RLIMIT_CPU, &cpu, nullptr), 0);
    // Fed on until the limit ends it; coding takes processor time.
    const Bytes more = RandomBytes(1 << 20, 9);
    for (int i = 0; i < 20'000 && write(held.feed, more.data(), more.size()) > 0; ++i) {
    }
    const Outcome outcome = held.program.Finish(std::chrono::seconds(30));
    EXPECT_EQ(outcome.signal, SIGXCPU);
    EXPECT_FALSE(run.Exists("target"));
}

// A shell's ulimit -t (bash's and dash's alike) sets the hard limit too,
// and at the hard limit the kernel sends SIGKILL, which nothing can undo:
// the existing target was left cut, though the manual page says a
// processor time limit leaves nothing. The program takes its own soft limit
// a second below the hard one, so SIGXCPU comes first and discards. At one
// second there is no second to take: SIGKILL, and the part, as the README
// and the manual page say.
TEST(Signals, ShellProcessorLimitDiscardsTheTarget) {
    signal(SIGPIPE, SIG_IGN);  // the feed outlives the program
    const Bytes part = RandomBytes(300'000, 11);
    const Bytes more = RandomBytes(1 << 20, 12);
    struct Case {
        const char* shell;
        const char* seconds;
        int signal;
        bool left;  // whether the target keeps the part
    } cases[] = {
        {"/bin/bash", "2", SIGXCPU, false},
        {"/bin/sh", "2", SIGXCPU, false},
        {"/bin/bash", "1", SIGKILL, true},
    };
    // A checker (ORV_RUN_UNDER) runs the shell, and its start-up and its
    // own handling of the signal count against the limit: on a busy machine
    // the hard limit's SIGKILL came first even at two seconds.
    if (std::getenv("ORV_RUN_UNDER")) GTEST_SKIP() << "the checker's own time counts against the limit";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shell) + " " + c.seconds);
        Scratch run;
        ASSERT_EQ(mkfifo(run.Path("source").c_str(), 0600), 0);
        run.Write("target", ToBytes("old"));
        const std::string line = std::string("ulimit -t ") + c.seconds + " && exec \"$0\" e source target '#pw'";
        HeldRun held(run, c.shell, {"-c", line, kOrv}, part);
        ASSERT_TRUE(held.fed);
        for (int i = 0; i < 20'000 && write(held.feed, more.data(), more.size()) > 0; ++i) {
        }
        const Outcome outcome = held.program.Finish(std::chrono::seconds(30));
        EXPECT_EQ(outcome.signal, c.signal);
        if (c.left) {
            ASSERT_TRUE(run.Exists("target"));
            const Bytes left = run.Read("target");
            ASSERT_GE(left.size(), part.size());
            EXPECT_EQ(Bytes(left.begin(), left.begin() + std::ptrdiff_t(part.size())), Coded(part, ToBytes("pw")));
        } else {
            EXPECT_FALSE(run.Exists("target"));
        }
    }
}

// A signal ignored from the start (nohup) stays ignored; a target that is
// no regular file is never discarded.
TEST(Signals, IgnoredSignalAndTargetThatIsNoFile) {
    const Bytes part = RandomBytes(300'000, 6);
    Limits nohup;
    nohup.ignoredSignals = {SIGHUP};
    {
        Scratch run;
        ASSERT_EQ(mkfifo(run.Path("source").c_str(), 0600), 0);
        RunningProgram program(kOrv, {"e", "source", "target", "#pw"}, run.Dir(), nohup);
        const int feed = open(run.Path("source").c_str(), O_WRONLY);
        ASSERT_EQ(write(feed, part.data(), part.size()), ssize_t(part.size()));
        ASSERT_TRUE(HoldsFileOf(program.Pid(), (long long)part.size()));
        program.Signal(SIGHUP);
        ASSERT_EQ(write(feed, part.data(), part.size()), ssize_t(part.size()));
        close(feed);
        const Outcome outcome = program.Finish(std::chrono::seconds(10));
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.signal, 0);
        Bytes both = part;
        both.insert(both.end(), part.begin(), part.end());
        EXPECT_EQ(run.Read("target"), Coded(both, ToBytes("pw")));
    }
    {
        // Little enough for both pipes' buffers: this one thread feeds one
        // and drains the other.
        const Bytes small(part.begin(), part.begin() + 32768);
        Scratch run;
        ASSERT_EQ(mkfifo(run.Path("source").c_str(), 0600), 0);
        ASSERT_EQ(mkfifo(run.Path("target").c_str(), 0600), 0);
        RunningProgram program(kOrv, {"e", "source", "target", "#pw"}, run.Dir());
        const int feed = open(run.Path("source").c_str(), O_WRONLY);
        const int drain = open(run.Path("target").c_str(), O_RDONLY);
        ASSERT_EQ(write(feed, small.data(), small.size()), ssize_t(small.size()));
        Bytes got(small.size());
        for (std::size_t done = 0; done < got.size();) {
            const ssize_t n = read(drain, got.data() + done, got.size() - done);
            ASSERT_GT(n, 0);
            done += std::size_t(n);
        }
        program.Signal(SIGTERM);
        const Outcome outcome = program.Finish(std::chrono::seconds(10));
        close(feed);
        close(drain);
        EXPECT_EQ(outcome.signal, SIGTERM);
        struct stat info;
        ASSERT_EQ(lstat(run.Path("target").c_str(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
        EXPECT_EQ(got, Coded(small, ToBytes("pw")));
    }
}

}  // namespace
