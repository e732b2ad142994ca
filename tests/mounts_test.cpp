// The same file seen through a second mount, under another device and
// often another inode number: the source or the password file given as
// the target that way must be refused as by its own name, before anything
// is cut. Each kind of mount a user meets is made for real over a folder of
// the test's own: bindfs, FUSE's passthrough, which keeps inode numbers;
// unionfs-fuse over that one folder, which numbers them its own way; an
// overlay's merged view beside its upper folder (root only).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/expected.h"
#include "tests/process.h"
#include "tests/scratch.h"

namespace {

namespace fs = std::filesystem;

const std::string kOrv = ORV_PROGRAM;

// Where the test may, its mounts live in a mount namespace of its own, so
// that no other test sees them and they go with the process however it
// ends; a FUSE file system's server is ended with it too.
void MountsOfOurOwn() {
    static const bool own = unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    (void)own;
}

// The folder "u" of scratch seen again as "m" (kind "overlay": "m" is the
// merged view of the upper folder "u" over an empty lower one).
class SecondMount {
public:
    SecondMount(const Scratch& scratch, const std::string& kind, const std::vector<std::string>& options = {})
        : under_(scratch.Path("u")), mount_(scratch.Path("m")) {
        MountsOfOurOwn();
        fs::create_directory(under_);
        fs::create_directory(mount_);
        if (kind == "overlay") {
            fs::create_directory(scratch.Path("lower"));
            fs::create_directory(scratch.Path("work"));
            const std::string data =
                "lowerdir=" + scratch.Path("lower") + ",upperdir=" + under_ + ",workdir=" + scratch.Path("work");
            if (mount("overlay", mount_.c_str(), "overlay", 0, data.c_str()) != 0) {
                why_ = std::string("no overlay mount here: ") + std::strerror(errno);
                return;
            }
            mounted_ = true;
            return;
        }
        if (access("/dev/fuse", R_OK | W_OK) != 0) {
            why_ = "no FUSE here: /dev/fuse can't be opened";
            return;
        }
        std::vector<std::string> words = {kind, "-f"};
        words.insert(words.end(), options.begin(), options.end());
        words.push_back(kind == "unionfs-fuse" ? under_ + "=RW" : under_);
        words.push_back(mount_);
        const pid_t test = getpid();
        server_ = fork();
        if (server_ == 0) {
            // Ended with the test; a test that ended before this was set
            // is no longer its parent.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != test) _exit(1);
            const int none = open("/dev/null", O_RDWR);
            dup2(none, 0);
            dup2(none, 1);
            std::vector<char*> argv;
            for (std::string& word : words) argv.push_back(word.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int status; std::chrono::steady_clock::now() < deadline;) {
            struct stat a, b;
            if (stat(under_.c_str(), &a) == 0 && stat(mount_.c_str(), &b) == 0 && a.st_dev != b.st_dev) {
                mounted_ = true;
                return;
            }
            if (waitpid(server_, &status, WNOHANG) == server_) {
                server_ = -1;
                why_ =
                    kind + (WIFEXITED(status) && WEXITSTATUS(status) == 127 ? " is not installed" : " did not mount");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        why_ = kind + " did not mount within 10 s";
    }
    ~SecondMount() {
        if (mounted_) umount2(mount_.c_str(), MNT_DETACH);
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
    }
    SecondMount(const SecondMount&) = delete;
    SecondMount& operator=(const SecondMount&) = delete;

    // Empty when mounted, else why not.
    const std::string& Why() const { return why_; }

private:
    std::string under_, mount_, why_;
    pid_t server_ = -1;
    bool mounted_ = false;
};

struct Times {
    timespec atime, mtime;
};

Times TimesOf(const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return {info.st_atim, info.st_mtim};
}

bool operator==(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The source and the password file given through the mount as the target,
// and the other way round, are refused; another file through the mount is
// a target like any other. u/x is the source, u/k the key, u/other a file.
struct TargetCase {
    std::vector<std::string> words;
    const char* message;  // "" for a run that codes
};
const TargetCase kTargetCases[] = {
    {{"e", "u/x", "m/x", "#pw"}, "same-file"},
    {{"e", "m/x", "u/x", "#pw"}, "same-file"},
    {{"d", "u/x", "m/k", "@u/k"}, "password-file-is-target"},
    {{"d", "u/x", "u/k", "@m/k"}, "password-file-is-target"},
    {{"e", "u/x", "m/other", "#pw"}, ""},
    {{"e", "m/x", "u/other", "#pw"}, ""},
};

// A refused run writes nothing; either way the source and the key are kept.
void ExpectRefusedOrCoded(Scratch& scratch, const TargetCase& c, const Outcome& outcome, const Bytes& source,
                          const Bytes& key, const Bytes& other) {
    if (*c.message) {
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.output, "Error: " + Message(c.message) + "\n");
        EXPECT_EQ(scratch.Read("u/other"), other);
    } else {
        EXPECT_EQ(outcome.status, 0) << outcome.output;
        EXPECT_EQ(scratch.Read("u/other"), Coded(source, ToBytes("pw")));
    }
    EXPECT_EQ(scratch.Read("u/x"), source);
    EXPECT_EQ(scratch.Read("u/k"), key);
}

// The cases above as the files' owner, their times as they were where the
// run was refused.
class ThroughASecondMount : public ::testing::TestWithParam<std::string> {};

TEST_P(ThroughASecondMount, TheSourceAndTheKeyAreNeverTheTarget) {
    const Bytes source = RandomBytes(100'003, 21), key = ToBytes("key file\n"), other = RandomBytes(5000, 22);
    Scratch scratch;
    const SecondMount mount(scratch, GetParam());
    if (!mount.Why().empty()) GTEST_SKIP() << mount.Why();
    for (const TargetCase& c : kTargetCases) {
        SCOPED_TRACE(c.words[1] + " " + c.words[2] + " " + c.words[3]);
        scratch.Write("u/x", source);
        scratch.Write("u/k", key);
        scratch.Write("u/other", other);
        // Times of the files' own, the access time apart from the change.
        const timespec at[2] = {{1'400'000'000, 111'111'111}, {1'500'000'000, 222'222'222}};
        for (const char* name : {"u/x", "u/k", "u/other"}) utimensat(AT_FDCWD, scratch.Path(name).c_str(), at, 0);
        const Outcome outcome = RunProgram(kOrv, c.words, scratch.Dir());
        // Nothing was read of a file refused: its times are its own still
        // (asked before the test reads them).
        for (const char* name : {"u/x", "u/k"}) {
            const Times times = TimesOf(scratch.Path(name));
            if (*c.message) {
                EXPECT_TRUE(times.atime == at[0] && times.mtime == at[1])
                    << name << " " << times.atime.tv_sec << "." << times.atime.tv_nsec << " " << times.mtime.tv_sec;
            }
        }
        ExpectRefusedOrCoded(scratch, c, outcome, source, key, other);
    }
}

// Asking the files changes the target's times for a moment: however the
// run then ends, before anything is written, the target keeps its bytes and
// its times to the nanosecond, also when the run is ended by a signal while
// the files are asked (the fault library sends SIGTERM as the first time is
// set: the key's question where there is a key, else the source's).
TEST_P(ThroughASecondMount, TheTargetKeepsItsTimesHoweverTheRunEnds) {
    const Bytes source = RandomBytes(100'003, 24), other = RandomBytes(5000, 25);
    struct Case {
        std::vector<std::string> words;
        bool terminated;  // else a run that fails at its source, after the key's question
    } cases[] = {
        {{"e", "u/x", "m/other", "#pw"}, true},
        {{"e", "m/x", "u/other", "#pw"}, true},
        {{"e", "u/x", "m/other", "@u/k"}, true},
        {{"e", "u/missing", "m/other", "@u/k"}, false},
        {{"e", "m/missing", "u/other", "@m/k"}, false},
    };
    Scratch scratch;
    const SecondMount mount(scratch, GetParam());
    if (!mount.Why().empty()) GTEST_SKIP() << mount.Why();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[1] + " " + c.words[2] + " " + c.words[3]);
        scratch.Write("u/x", source);
        scratch.Write("u/k", "key file\n");
        scratch.Write("u/other", other);
        const timespec at[2] = {{1'400'000'000, 111'111'111}, {1'500'000'000, 222'222'222}};
        utimensat(AT_FDCWD, scratch.Path("u/other").c_str(), at, 0);
        Limits limits;
        limits.environment = {"LD_PRELOAD=" + std::string(ORV_FAULT_SHIM), "ORV_FAULT_FILE=other",
                              std::string("ORV_FAULT=") + (c.terminated ? "term-at-times" : "")};
        const Outcome outcome = RunProgram(kOrv, c.words, scratch.Dir(), limits);
        const Times times = TimesOf(scratch.Path("u/other"));
        EXPECT_TRUE(times.atime == at[0] && times.mtime == at[1])
            << times.atime.tv_sec << "." << times.atime.tv_nsec << " " << times.mtime.tv_sec << "."
            << times.mtime.tv_nsec;
        if (c.terminated) {
            EXPECT_EQ(outcome.signal, SIGTERM) << outcome.output;
        } else {
            EXPECT_EQ(outcome.status, 1);
            EXPECT_EQ(outcome.output, FileErrorLine("source-not-open", c.words[1], ENOENT));
        }
        EXPECT_EQ(scratch.Read("u/other"), other);
        EXPECT_EQ(scratch.Read("u/x"), source);
    }
}

// One who may write the files but does not own them (a group's shared
// files) can't give them a time of ours; where the mount numbers inodes its
// own way, the files are not alike either. The source and the key are still
// refused and kept, byte for byte (their times may show the question's);
// another file through the mount is coded into.
TEST_P(ThroughASecondMount, TheSourceAndTheKeyAreNeverTheTargetOfOneWhoDoesNotOwnThem) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can run the program as another user";
    constexpr int kNobody = 65534;
    const Bytes source = RandomBytes(100'003, 26), key = ToBytes("key file\n"), other = RandomBytes(5000, 27);
    Scratch scratch;
    const SecondMount mount(scratch, GetParam(), {"-o", "allow_other"});
    if (!mount.Why().empty()) GTEST_SKIP() << mount.Why();
    Limits limits;
    limits.user = kNobody;
    for (const TargetCase& c : kTargetCases) {
        SCOPED_TRACE(c.words[1] + " " + c.words[2] + " " + c.words[3]);
        for (const auto& [name, bytes] : {std::pair{"u/x", &source}, {"u/k", &key}, {"u/other", &other}}) {
            scratch.Write(name, *bytes);
            fs::permissions(scratch.Path(name), fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec |
                                                                   fs::perms::others_exec));
        }
        const Outcome outcome = RunProgram(kOrv, c.words, scratch.Dir(), limits);
        ExpectRefusedOrCoded(scratch, c, outcome, source, key, other);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ThroughASecondMount, ::testing::Values("bindfs", "unionfs-fuse", "overlay"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param == "unionfs-fuse" ? std::string("unionfs") : info.param;
                         });

// Where the target's times can't be set (a read-only mount), the files
// can't be asked: one of the same inode number, size and modification time
// is taken for the same file. (Opening it for writing would fail there
// anyway; the message then says why.)
TEST(ThroughAReadOnlyMount, FilesAlikeAreTakenForOneWhereTheyCantBeAsked) {
    const Bytes source = RandomBytes(100'003, 23);
    Scratch scratch;
    const SecondMount mount(scratch, "bindfs", {"-r"});
    if (!mount.Why().empty()) GTEST_SKIP() << mount.Why();
    scratch.Write("u/x", source);
    scratch.Write("u/y", source);
    const Outcome same = RunProgram(kOrv, {"e", "u/x", "m/x", "#pw"}, scratch.Dir());
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.output, "Error: " + Message("same-file") + "\n");
    const Outcome other = RunProgram(kOrv, {"e", "u/x", "m/y", "#pw"}, scratch.Dir());
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(other.output, FileErrorLine("target-not-open", "m/y", EROFS));
    EXPECT_EQ(scratch.Read("u/x"), source);
    EXPECT_EQ(scratch.Read("u/y"), source);
    // Written again since the mount last looked (within its cache's second):
    // the file as it is now is compared, not as the mount remembers it.
    const Bytes rewritten = RandomBytes(70'001, 28);
    scratch.Write("u/x", rewritten);
    const Outcome again = RunProgram(kOrv, {"e", "u/x", "m/x", "#pw"}, scratch.Dir());
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.output, "Error: " + Message("same-file") + "\n");
    EXPECT_EQ(scratch.Read("u/x"), rewritten);
}

}  // namespace
