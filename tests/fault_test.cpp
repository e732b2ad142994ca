// The built program when the system fails it: reads, writes and closes that
// fail at a chosen byte (through the preloaded fault library), a source that
// shrinks or vanishes while it is read, and sources that are streams. (A size
// limit and a read-only folder are cases of the command-line tables,
// tests/cases, run on both builds.) For each: the
// message, the exit status, what is left on disk, the source untouched, and
// no descriptor left open (the fault library reports any at exit, and every
// test compares the program's whole output).
#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/engine.h"
#include "tests/expected.h"
#include "tests/process.h"
#include "tests/scratch.h"

namespace {

using Names = std::vector<std::string>;
const std::string kOrv = ORV_PROGRAM;
const std::string kShim = ORV_FAULT_SHIM;


class FaultTest : public ::testing::Test {
protected:
    // Runs the program with the fault library preloaded; fault may be empty
    // to only watch for descriptors left open.
    Outcome Run(const std::vector<std::string>& words, const std::string& file = "", const std::string& fault = "",
                Limits limits = {}) {
        limits.environment.push_back("LD_PRELOAD=" + kShim);
        limits.environment.push_back("ORV_FAULT_FILE=" + file);
        limits.environment.push_back("ORV_FAULT=" + fault);
        return RunProgram(kOrv, words, scratch.Dir(), limits);
    }
    Names Listing(const std::string& folder = "") const {
        Names names;
        for (const auto& entry : std::filesystem::directory_iterator(scratch.Path(folder)))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    Scratch scratch;
    const Bytes source = RandomBytes(3'000'000, 11);  // many whole blocks and a part
};

// ---- The fault library itself ---------------------------------------------

// It sees what it claims to: a descriptor left open, and a seek.
TEST_F(FaultTest, LibraryReportsLeftOpenDescriptorsAndSeeks) {
    scratch.Write("source", source);
    Limits limits;
    limits.environment = {"LD_PRELOAD=" + kShim, "ORV_FAULT_FILE=source"};
    const Outcome probe = RunProgram(ORV_FAULT_PROBE, {"source"}, scratch.Dir(), limits);
    EXPECT_EQ(probe.status, 0);
    // The descriptor's number depends on what the test itself inherited.
    EXPECT_EQ(probe.output.rfind("orv-faults: left open: ", 0), 0u) << probe.output;
    EXPECT_NE(probe.output.find(" source\norv-faults: sought source\n"), std::string::npos) << probe.output;
}

// ---- Reads, writes and closes that fail -------------------------------------

// Each kind of failure once, as the system reports it, through the real
// file services into the program's message; where in the file it strikes,
// and what the engine then leaves, is core_tests' (engine_fault_test.cpp).
TEST_F(FaultTest, FailuresOfTheSourceTargetAndPasswordFile) {
    struct Case {
        const char* file;
        std::string fault;
        const char* message;
        int reason;  // as the fault library sets errno
    } cases[] = {
        {"source", "read-error@1500000", "source-not-read", EIO},
        {"target", "write-full@1000000", "target-not-written", ENOSPC},
        {"target", "close-error", "target-not-written", EIO},  // lost writes
        {"keyfile", "read-error@100", "password-file-not-open", EIO},
        {"keyfile", "close-error", "password-file-not-open", EIO},
        {"keyfile", "shrink@100:50", "password-file-not-open", 0},  // cut: the system saw nothing wrong
    };
    const Bytes key = RandomBytes(300, 12);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.fault);
        scratch.Write("source", source);
        scratch.Write("keyfile", key);
        const Outcome outcome = Run({"e", "source", "target", "@keyfile"}, c.file, c.fault);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.output, FileErrorLine(c.message, c.file, c.reason));
        EXPECT_EQ(Listing(), (Names{"keyfile", "source"}));
        EXPECT_EQ(scratch.Read("source"), source);
    }
}

// Writes that move fewer bytes than asked, and reads, writes and closes
// interrupted by a signal before they move any, are normal: the run goes on
// and the target is exact. So is a file system that can't make a file
// without a name: the new target is then written under its name from the
// start. (Reads in short pieces are core_tests'.)
TEST_F(FaultTest, ShortAndInterruptedCallsAreNoFailure) {
    scratch.Write("source", source);
    scratch.Write("keyfile", RandomBytes(97, 15));
    const Bytes key = FileKey(scratch.Read("keyfile"));
    const struct {
        const char* file;
        const char* fault;
    } cases[] = {
        {"source", "interrupt"},
        {"target", "short@4093"},
        {"target", "interrupt"},
        {"keyfile", "interrupt"},
        {"target", "no-unnamed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.fault);
        std::filesystem::remove(scratch.Path("target"));  // each a new target
        const Outcome outcome = Run({"e", "source", "target", "@keyfile"}, c.file, c.fault);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.output, "");
        EXPECT_EQ(scratch.Read("target"), Coded(source, key));
    }
}

// A failed write or close of a target that has other names: a symbolic
// link to it, or a second hard link. Only the name given can be taken away,
// so the file itself is emptied and keeps nothing that could pass for a
// coded file under its other name.
TEST_F(FaultTest, FailedTargetWithOtherNamesIsEmptied) {
    for (const char* fault : {"write-full@1000000", "close-error"}) {
        for (const bool symbolic : {true, false}) {
            SCOPED_TRACE(std::string(fault) + (symbolic ? " symbolic link" : " hard link"));
            scratch.Write("source", source);
            scratch.Write("real", ToBytes("old"));
            std::filesystem::remove(scratch.Path("link"));
            if (symbolic)
                ASSERT_EQ(symlink("real", scratch.Path("link").c_str()), 0);
            else
                ASSERT_EQ(link(scratch.Path("real").c_str(), scratch.Path("link").c_str()), 0);
            const Outcome outcome = Run({"e", "source", "link", "#pw"}, "link", fault);
            EXPECT_EQ(outcome.status, 1);
            EXPECT_EQ(outcome.output, FileErrorLine("target-not-written", "link", fault[0] == 'w' ? ENOSPC : EIO));
            EXPECT_EQ(scratch.Read("real"), Bytes{});
            // The symbolic link stays, as it is no file of bytes; the hard
            // link given as the target is removed.
            EXPECT_EQ(Listing(), symbolic ? (Names{"link", "real", "source"}) : (Names{"real", "source"}));
        }
    }
}

// ---- A source that changes while it is read --------------------------------

// The open file is read to its end even when its name goes: the target is
// the file that was opened, whole.
TEST_F(FaultTest, SourceRemovedWhileReadIsCodedWhole) {
    scratch.Write("source", source);
    const Outcome outcome = Run({"e", "source", "target", "#pw"}, "source", "vanish@1000000");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(Listing(), Names{"target"});
    EXPECT_EQ(scratch.Read("target"), Coded(source, ToBytes("pw")));
}

// A source cut while it is read ends early; the target would be the coding
// of neither the file that was opened nor the one that is left. The system's
// file services notice it where the reading ends, even when the cut takes
// only the last byte after all else was read (every place of a cut is in
// core_tests).
TEST_F(FaultTest, SourceCutWhileReadIsAReadError) {
    struct Case {
        std::string fault;
        std::size_t left;
    } cases[] = {
        {"shrink@1000000:2000000", 2'000'000},  // cut ahead of it: the read ends there
        {"shrink@3000000:2999999", 2'999'999},  // the last byte, after everything else was read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        scratch.Write("source", source);
        const Outcome outcome = Run({"e", "source", "target", "#pw"}, "source", c.fault);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.output, FileErrorLine("source-not-read", "source", 0));  // no reason of the system's
        EXPECT_EQ(Listing(), Names{"source"});
        EXPECT_EQ(scratch.Read("source"), Bytes(source.begin(), source.begin() + std::ptrdiff_t(c.left)));
    }
}

// ---- Sources that are streams -----------------------------------------------

// A pipe can't be sought, and the program never tries: it streams.
TEST_F(FaultTest, PipeSourceIsStreamedNotSought) {
    const Bytes data = RandomBytes(20'000'000, 14);
    const int writer = FeedNamedPipe(scratch.Path("fifo"), data);
    const Outcome outcome = Run({"e", "fifo", "target", "#pw"}, "fifo");
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(scratch.Read("target"), Coded(data, ToBytes("pw")));
}

// Character devices as the source: one that ends at once, and one that never
// ends, which is streamed until the target can take no more (a file size
// limit here), never sized or sought; then nothing partial is left.
TEST_F(FaultTest, CharacterDeviceSources) {
    Outcome outcome = Run({"e", "/dev/null", "target", "#pw"}, "/dev/null");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(scratch.Read("target"), Bytes{});

    Limits limit;
    limit.maxFileSize = 8 * 1024 * 1024;
    outcome = Run({"e", "/dev/zero", "endless", "#pw"}, "/dev/zero", "", limit);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.output, FileErrorLine("target-not-written", "endless", EFBIG));
    EXPECT_EQ(Listing(), Names{"target"});
}

}  // namespace
