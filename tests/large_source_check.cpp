// Codes a 5 GiB source with the built program and checks every byte of what
// it writes: past 2^31 and 2^32 bytes a 32-bit count or offset anywhere
// (the 32-bit Windows build has 32-bit long and size_t) would cut the
// target short, wrap the key's place or lose data.
//
//   large_source_check DIR [--disk] [--windows-paths] -- PROGRAM [WORDS...]
//
// runs  PROGRAM WORDS... e SOURCE TARGET #Zeb7ra!  with both files in a new
// folder in DIR, removed afterwards (--windows-paths gives the two paths as
// Wine's drive Z: sees them). DIR's path must hold no blank: the program's
// command line can't carry one. On tmpfs (/dev/shm) reading the holes costs
// least: it hands out one shared page of zeros instead of zeroing new ones.
//
// The source is sparse: holes of zeros with blocks of random bytes at the
// start, just before and after 2^31 and 2^32, in the middle and at the end,
// so it costs almost no disk. The target is a named pipe read here while the
// program writes, so the 5 GiB are never stored either: each byte is checked
// against the model (tests/model.h) as it arrives, and the count must come to 5 GiB exactly.
// With --disk the target is a file instead, the way a person codes a large
// file (seeks, sizes and writes on the disk's file system past 4 GiB), read
// back and checked byte by byte once the program has ended; that needs
// 6 GiB free in DIR.
// Exit status 0 when all is right, 1 when not, 77 when DIR's file system
// can't hold a sparse file or, with --disk, the coded file (the check is
// skipped rather than fill the disk).
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/model.h"
#include "tests/wine_path.h"

extern char** environ;

namespace {

constexpr std::uint64_t kGiB = std::uint64_t(1) << 30;
constexpr std::uint64_t kSourceSize = 5 * kGiB;
constexpr std::size_t kPatchSize = 64 * 1024;
const char kPassword[] = "Zeb7ra!";  // 7 bytes: 2^31 and 2^32 are not multiples of 7

struct Patch {
    std::uint64_t at;
    std::vector<std::uint8_t> bytes;
};

std::vector<Patch> MakePatches() {
    const std::uint64_t places[] = {0,
                                    (std::uint64_t(1) << 31) - kPatchSize / 2,
                                    (std::uint64_t(1) << 32) - kPatchSize / 2,
                                    kSourceSize / 2 + 12345,
                                    kSourceSize - kPatchSize};
    std::mt19937 random(5);
    std::vector<Patch> patches;
    for (std::uint64_t at : places) {
        Patch patch{at, std::vector<std::uint8_t>(kPatchSize)};
        for (auto& b : patch.bytes) b = std::uint8_t(random());
        patches.push_back(std::move(patch));
    }
    return patches;
}

bool Fail(const std::string& what) {
    std::fprintf(stderr, "large_source_check: %s\n", what.c_str());
    return false;
}

// 1: made; 0: failed; 77: the file system stored the holes.
int MakeSource(const std::string& path, const std::vector<Patch>& patches) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ftruncate(fd, off_t(kSourceSize)) != 0) return Fail("can't make " + path), 0;
    for (const Patch& patch : patches)
        if (pwrite(fd, patch.bytes.data(), patch.bytes.size(), off_t(patch.at)) != ssize_t(patch.bytes.size()))
            return close(fd), Fail("can't write " + path), 0;
    struct stat info;
    const bool sparse = fstat(fd, &info) == 0 && std::uint64_t(info.st_blocks) * 512 < 64 * 1024 * 1024;
    close(fd);
    return sparse ? 1 : 77;
}


// Fills out with what the target must hold at [at, at + size) and returns
// true when a patch lies there; false (and out untouched) in a hole.
bool TargetBytes(const std::vector<Patch>& patches, const model::Bytes& key, std::uint64_t at, std::uint8_t* out,
                 std::size_t size) {
    model::Bytes source;
    for (const Patch& patch : patches) {
        const std::uint64_t from = std::max(at, patch.at);
        const std::uint64_t to = std::min(at + size, patch.at + patch.bytes.size());
        if (from >= to) continue;
        if (source.empty()) source.assign(size, 0);
        std::memcpy(source.data() + (from - at), patch.bytes.data() + (from - patch.at), to - from);
    }
    if (source.empty()) return false;
    const model::Bytes coded = model::Coded(source, key, at);
    std::memcpy(out, coded.data(), size);
    return true;
}

// Checks the target's bytes in the order they come against the model.
class TargetChecker {
public:
    explicit TargetChecker(const std::vector<Patch>& patches)
        : patches_(patches),
          key_(model::TextKey(kPassword)),
          // The holes' zeros coded, over one buffer and one key length more:
          // coded zeros repeat with the key's length, so the window of this
          // that starts at (place mod key length) is what any hole gives.
          zeroCoded_(model::Coded(model::Bytes(kBufferSize + key_.size(), 0), key_)),
          expected_(kBufferSize) {}

    static constexpr std::size_t kBufferSize = 1 << 20;

    // The next size bytes of the target (at most kBufferSize).
    void Take(const std::uint8_t* got, std::size_t size) {
        const std::uint8_t* want = zeroCoded_.data() + at_ % key_.size();
        if (TargetBytes(patches_, key_, at_, expected_.data(), size)) want = expected_.data();
        if (right_ && std::memcmp(got, want, size) != 0) {
            std::size_t i = 0;
            while (got[i] == want[i]) ++i;
            right_ = Fail("byte " + std::to_string(at_ + i) + " is " + std::to_string(got[i]) + ", not " +
                          std::to_string(want[i]));
        }
        at_ += size;
    }

    // Whether every byte was right, and all of them came.
    bool Right() const {
        if (at_ != kSourceSize)
            return Fail("the target has " + std::to_string(at_) + " bytes, not " + std::to_string(kSourceSize));
        return right_;
    }

private:
    const std::vector<Patch>& patches_;
    const model::Bytes key_, zeroCoded_;
    std::vector<std::uint8_t> expected_;
    std::uint64_t at_ = 0;
    bool right_ = true;
};

// Reads the named pipe until the program has closed it and ended, checking
// each byte as it comes. Opened without blocking, so that a program that
// fails before it opens its target can't leave this waiting for a writer
// that never comes.
bool CheckPipe(const std::string& pipePath, pid_t program, const std::vector<Patch>& patches, int& status) {
    const int fd = open(pipePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail("can't open " + pipePath);
    // A larger pipe lets the program's writes go through in fewer turns.
    fcntl(fd, F_SETPIPE_SZ, 1 << 20);
    TargetChecker checker(patches);
    std::vector<std::uint8_t> got(TargetChecker::kBufferSize);
    bool readable = true, ended = false;
    for (;;) {
        const ssize_t n = read(fd, got.data(), got.size());
        if (n > 0) {
            checker.Take(got.data(), std::size_t(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            readable = Fail("can't read " + pipePath);
            break;
        }
        // The pipe is empty: no writer yet, or none any more. Once the
        // program has ended, one more read takes what it wrote last.
        if (ended) break;
        ended = waitpid(program, &status, WNOHANG) == program;
        if (!ended) {
            pollfd wait{fd, POLLIN, 0};
            if (poll(&wait, 1, 100) > 0 && !(wait.revents & POLLIN)) usleep(1000);
        }
    }
    if (!ended) {
        kill(program, SIGKILL);
        waitpid(program, &status, 0);
    }
    close(fd);
    return checker.Right() && readable;
}

// Waits for the program, then reads the file it wrote from start to end.
bool CheckFile(const std::string& path, pid_t program, const std::vector<Patch>& patches, int& status) {
    waitpid(program, &status, 0);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail("no target " + path);
    TargetChecker checker(patches);
    std::vector<std::uint8_t> got(TargetChecker::kBufferSize);
    bool readable = true;
    for (ssize_t n; (n = read(fd, got.data(), got.size())) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            readable = Fail("can't read " + path);
            break;
        }
        checker.Take(got.data(), std::size_t(n));
    }
    close(fd);
    return checker.Right() && readable;
}

// Makes the source and the pipe in folder, runs the program, checks.
int CheckIn(const std::string& folder, bool disk, bool windowsPaths, char** programFirst, char** programEnd) {
    const std::string source = folder + "/source", target = folder + "/target";
    const auto patches = MakePatches();
    const int made = MakeSource(source, patches);
    if (made != 1) {
        unlink(source.c_str());
        if (made == 77) std::fprintf(stderr, "large_source_check: %s stores holes; skipped\n", folder.c_str());
        return made == 77 ? 77 : 1;
    }
    unlink(target.c_str());
    if (!disk && mkfifo(target.c_str(), 0600) != 0) return unlink(source.c_str()), Fail("can't make " + target), 1;

    std::vector<std::string> words(programFirst, programEnd);
    words.push_back("e");
    words.push_back(windowsPaths ? WinePath(source) : source);
    words.push_back(windowsPaths ? WinePath(target) : target);
    words.push_back(std::string("#") + kPassword);
    std::vector<char*> args;
    for (auto& word : words) args.push_back(word.data());
    args.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t program;
    bool right = posix_spawnp(&program, args[0], nullptr, nullptr, args.data(), environ) == 0;
    int status = 0;
    if (!right)
        Fail(std::string("can't start ") + args[0]);
    else
        right = disk ? CheckFile(target, program, patches, status) : CheckPipe(target, program, patches, status);
    unlink(source.c_str());
    unlink(target.c_str());
    if (right && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        right = Fail("the program ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("large_source_check: %s: %s in %.1f s\n", args[0],
                right ? (disk ? "5 GiB coded onto the disk, every byte right" : "5 GiB coded, every byte right")
                      : "FAILED",
                seconds);
    return right ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    if (argc < 4)
        return std::fprintf(stderr, "usage: large_source_check DIR [--disk] [--windows-paths] -- PROGRAM [WORDS...]\n"), 2;
    const std::string dir = argv[first++];
    const bool disk = std::strcmp(argv[first], "--disk") == 0;
    if (disk) ++first;
    const bool windowsPaths = std::strcmp(argv[first], "--windows-paths") == 0;
    if (windowsPaths) ++first;
    if (std::strcmp(argv[first++], "--") != 0 || first >= argc) return std::fprintf(stderr, "large_source_check: no program\n"), 2;

    struct statvfs space;
    if (disk && (statvfs(dir.c_str(), &space) != 0 ||
                 std::uint64_t(space.f_bavail) * space.f_frsize < kSourceSize + kGiB)) {
        std::fprintf(stderr, "large_source_check: the coded 5 GiB need 6 GiB free in %s; skipped\n", dir.c_str());
        return 77;
    }
    std::string folder = dir + "/orv-large.XXXXXX";
    if (!mkdtemp(folder.data())) return Fail("can't make a folder in " + dir), 1;
    const int result = CheckIn(folder, disk, windowsPaths, argv + first, argv + argc);
    rmdir(folder.c_str());
    return result;
}
