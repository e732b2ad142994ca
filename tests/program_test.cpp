// What the Linux program does as a Linux user expects of any program: its
// own words, answered on standard output with no file touched; the rights
// of a target it creates; the signals that end it while it codes. (The
// command-line cases of both builds are the tables in tests/cases.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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

// Waits until path holds size bytes.
bool GrowsTo(const std::string& path, off_t size) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (struct stat info; std::chrono::steady_clock::now() < deadline; usleep(2000))
        if (stat(path.c_str(), &info) == 0 && info.st_size >= size) return true;
    return false;
}

// A signal that ends the program while it codes must not leave the part
// coded so far: that would pass for a whole coded file. The source is a
// named pipe, so the run is held open, waiting in read, when the signal
// comes; the target is discarded as after a failed write, and the program
// ends by that very signal, as the shell expects.
TEST(Signals, EndingSignalDiscardsTheTargetAndEndsByIt) {
    const Bytes part = RandomBytes(300'000, 5);
    struct Case {
        int signal;
        const char* target;  // "target", or "link" to it
    } cases[] = {
        {SIGINT, "target"}, {SIGTERM, "target"}, {SIGHUP, "target"}, {SIGQUIT, "target"},
        {SIGINT, "link"},  // the file is emptied, though only the link could be removed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.signal) + " " + c.target);
        Scratch run;
        ASSERT_EQ(mkfifo(run.Path("source").c_str(), 0600), 0);
        ASSERT_EQ(symlink("target", run.Path("link").c_str()), 0);
        RunningProgram program(kOrv, {"e", "source", c.target, "#pw"}, run.Dir());
        const int feed = open(run.Path("source").c_str(), O_WRONLY);
        ASSERT_GE(feed, 0);
        ASSERT_EQ(write(feed, part.data(), part.size()), ssize_t(part.size()));
        ASSERT_TRUE(GrowsTo(run.Path("target"), off_t(part.size())));
        program.Signal(c.signal);
        const Outcome outcome = program.Finish(std::chrono::seconds(10));
        close(feed);
        EXPECT_EQ(outcome.signal, c.signal);
        EXPECT_EQ(outcome.output, "");
        if (std::string(c.target) == "link") {
            EXPECT_EQ(run.Read("target"), Bytes{});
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
        ASSERT_TRUE(GrowsTo(run.Path("target"), off_t(part.size())));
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
