// The engine's file services on POSIX systems: plain descriptors, so that
// every failure of a read, a write or a close is seen as what it is.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/files.h"
#include "platform/posix/descriptors.h"
#include "platform/posix/ending_signals.h"

struct HostFile {
    int fd;
    off_t lengthAtOpen;    // a regular file's length when it was opened, else -1
    bool unnamed = false;  // a new target that gets its name once it is whole
    std::string name;      // that name: the target's, or where its dangling link leads
};

namespace {

int lastFailure = 0;

// Keeps why the call that just failed did (errno, or reason where the call
// itself gave none), for LastFileFailure.
template <typename T>
T Failing(T result, int reason = errno) {
    lastFailure = reason;
    return result;
}

HostFile* Wrap(int fd) {
    if (fd < 0) return Failing(nullptr);
    struct stat info;
    const bool known = fstat(fd, &info) == 0;
    if (!known || S_ISDIR(info.st_mode)) {
        const int reason = known ? EISDIR : errno;
        close(fd);
        return Failing(nullptr, reason);
    }
    return new HostFile{fd, S_ISREG(info.st_mode) ? info.st_size : -1, false, {}};
}

// Only shrinking counts: a file that grows is read on to its new end, and
// one whose stated length its content never reaches (the kernel's attribute
// files) keeps that length.
bool WasCut(const HostFile* file) {
    struct stat info;
    if (file->lengthAtOpen < 0) return false;
    return fstat(file->fd, &info) != 0 || info.st_size < file->lengthAtOpen;
}

bool IsRegular(int fd, struct stat& info) { return fstat(fd, &info) == 0 && S_ISREG(info.st_mode); }

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes path if it is file's own name; a path that reaches file through a
// symbolic link only names the link. Async-signal-safe.
void RemoveIfNamed(const struct stat& file, const char* path) {
    struct stat named;
    if (lstat(path, &named) == 0 && SameInode(named, file)) unlink(path);
}

// After a failed close, when only the file's identity (closed) is left:
// empties the file if path still leads to it, then removes path if it is
// the file's own name (a hard link or a symbolic link would keep the bytes
// otherwise). path is opened only once it is seen to lead to that very
// file, so that no device or pipe put in its place is opened.
void EmptyClosedFile(const struct stat& closed, const char* path) {
    struct stat reached;
    const bool leads = stat(path, &reached) == 0 && SameInode(reached, closed);
    const int fd = leads ? open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK) : -1;
    if (fd >= 0 && IsRegular(fd, reached) && SameInode(reached, closed)) {
        [[maybe_unused]] const int emptied = ftruncate(fd, 0);
    }
    if (fd >= 0) close(fd);
    RemoveIfNamed(closed, path);
}

// Empties first: removing only a symbolic link's name would leave the
// half-written bytes under the file's own. Async-signal-safe.
void EmptyAndRemove(int fd, const char* path) {
    struct stat open;
    if (!IsRegular(fd, open)) return;
    [[maybe_unused]] const int emptied = ftruncate(fd, 0);
    RemoveIfNamed(open, path);
}

// Holds the ending signals back while the target's record changes, or its
// times are not its own.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t ending;
        FillWithEndingSignals(ending);
        sigprocmask(SIG_BLOCK, &ending, &before_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_;
};

// ---- The same file through another mount -------------------------------
//
// A FUSE mount that passes a folder through (bindfs), an overlay's merged
// view beside its upper folder, a network mount of a local folder: each
// shows a file under a device of its own, often under its own inode number
// too, so device and inode alone take it for another file, and opening the
// target would cut the source or the key. Where the devices differ, the
// files are asked instead: the target, opened without cutting it, is given
// an access time of our own, which only the same file can show through the
// other's descriptor; its times are put back after. Where no time of our
// own can be set (a read-only mount, a file we don't own), files alike in
// inode number, size and modification time to the nanosecond are taken for
// one: a false match costs a refused run, a missed one the source or the
// key. Files not alike, which a mount that numbers inodes its own way
// shows, are asked once more where we may write the target: by setting its
// times to now, which can't be put back.

// What a file's record says as its file system has it now, not as a FUSE
// mount cached it a moment ago (from before the file was written again, or
// its times set): its inode number, length and times, from statx; where
// statx can't say them, all of info from fstatat. dir, path and flags as
// both take them.
bool RecordNow(int dir, const char* path, int flags, struct stat& info) {
    struct statx now;
    constexpr unsigned kNow = STATX_INO | STATX_SIZE | STATX_ATIME | STATX_MTIME;
    if (statx(dir, path, flags | AT_STATX_FORCE_SYNC, kNow, &now) != 0 || (now.stx_mask & kNow) != kNow)
        return fstatat(dir, path, &info, flags) == 0;
    info.st_ino = ino_t(now.stx_ino);
    info.st_size = off_t(now.stx_size);
    info.st_atim = {time_t(now.stx_atime.tv_sec), long(now.stx_atime.tv_nsec)};
    info.st_mtim = {time_t(now.stx_mtime.tv_sec), long(now.stx_mtime.tv_nsec)};
    return true;
}

// An open file's times as its file system has them now.
bool TimesNow(int fd, timespec& atime, timespec& mtime) {
    struct stat now {};
    if (!RecordNow(fd, "", AT_EMPTY_PATH, now)) return false;
    atime = now.st_atim;
    mtime = now.st_mtim;
    return true;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// A time years away from both, so that even a file system that keeps
// access times to the day (FAT) stores it as something else.
timespec UnlikeBoth(const timespec& a, const timespec& b) {
    constexpr time_t kFarEnough = 3 * 24 * 60 * 60;
    time_t mark = 0;
    for (const time_t candidate : {time_t(1'000'000'007), time_t(1'300'000'007), time_t(1'600'000'007)}) {
        mark = candidate;
        if (std::abs(candidate - a.tv_sec) > kFarEnough && std::abs(candidate - b.tv_sec) > kFarEnough) break;
    }
    return {mark, 123'456'789};
}

enum class Answer { kSame, kOther, kNotAsked };

// The target opened to be asked, without cutting it, or -1.
int OpenToAsk(const char* path) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    return fd >= 0 ? fd : open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Both times are set, each time: FUSE file systems of the older library
// take a change of one time alone for done and drop it.
Answer AskTheFiles(int openFd, const char* path) {
    const int fd = OpenToAsk(path);
    if (fd < 0) return Answer::kNotAsked;
    Answer answer = Answer::kNotAsked;
    struct stat target;
    timespec before[2], seen, shown, unused;
    if (IsRegular(fd, target) && TimesNow(fd, before[0], before[1]) && TimesNow(openFd, seen, unused)) {
        // A signal that ends the run waits until the times are put back:
        // the user's file keeps no time of ours.
        const SignalsHeld held;
        const timespec mark[2] = {UnlikeBoth(before[0], seen), before[1]};
        if (futimens(fd, mark) == 0) {
            // A file system that does not keep the time set shows nothing.
            if (TimesNow(fd, shown, unused) && !SameTime(shown, before[0]) && TimesNow(openFd, seen, unused))
                answer = SameTime(seen, shown) ? Answer::kSame : Answer::kOther;
            futimens(fd, before);
        }
    }
    close(fd);
    return answer;
}

// One who may write the target but does not own it (a group's shared
// file) may set its times only to now, both at once, and can't put them
// back. Asked last, where the files are not alike: the target is cut next
// unless it is the source or the key, which then keeps its bytes and shows
// the time of the question, as a file touched. Now says nothing while it is
// still the time either file shows already (a file written a moment ago, in
// the same tick of the file system's clock; a second where it keeps times
// to the second): the clock is waited for, two seconds at most.
Answer TouchTheFiles(int openFd, const char* path) {
    const int fd = OpenToAsk(path);
    if (fd < 0) return Answer::kNotAsked;
    Answer answer = Answer::kNotAsked;
    struct stat target;
    timespec before[2], was[2], shown[2], seen[2];
    const auto same = [](const timespec a[2], const timespec b[2]) {
        return SameTime(a[0], b[0]) && SameTime(a[1], b[1]);
    };
    if (IsRegular(fd, target) && TimesNow(fd, before[0], before[1]) && TimesNow(openFd, was[0], was[1])) {
        constexpr timespec kTick = {0, 10'000'000};
        for (int tries = 0; tries < 200 && futimens(fd, nullptr) == 0 && TimesNow(fd, shown[0], shown[1]); ++tries) {
            if (!same(shown, before) && !same(shown, was)) {
                if (TimesNow(openFd, seen[0], seen[1])) answer = same(seen, shown) ? Answer::kSame : Answer::kOther;
                break;
            }
            nanosleep(&kTick, nullptr);
        }
    }
    close(fd);
    return answer;
}

// ---- A target cut short by the end of the program ----------------------
//
// The coded format has no length and no marker, so a target cut short
// passes for a whole coded file. While a regular target is open, a signal
// that would end the program discards it, then ends the program by that
// signal (EndBySignal); the handler ends it itself, so that a run waiting in
// read on a pipe stops at once. A library that gives up by calling exit (Qt,
// when its display connection breaks) is met by a handler of the exit.

volatile sig_atomic_t targetFd = -1;
char targetPath[4096];  // "" when the path does not fit: the file is then only emptied
EndingSignals watching;

void DiscardTargetAndEnd(int signal) {
    if (targetFd >= 0) EmptyAndRemove(targetFd, targetPath);
    EndBySignal(signal);
}

void DiscardTargetAtExit() {
    if (targetFd >= 0) EmptyAndRemove(targetFd, targetPath);
    targetFd = -1;
}

void WatchTarget(int fd, const char* path) {
    static bool atExitTaken = false;
    if (!atExitTaken) atExitTaken = std::atexit(DiscardTargetAtExit) == 0;
    targetPath[0] = '\0';
    if (std::strlen(path) < sizeof targetPath) std::strcpy(targetPath, path);
    watching.Catch(DiscardTargetAndEnd, false);
    targetFd = fd;
}

void StopWatching(int fd) {
    if (targetFd != fd) return;
    targetFd = -1;
    watching.Release();
}

// ---- A new target without a name until it is whole ---------------------
//
// Made without a name in its folder (O_TMPFILE), linked under its name once
// whole, so that even SIGKILL leaves nothing under the name. A dangling
// symbolic link is a new file where it leads, made the same way there; the
// link stays. An existing target, also one reached through a link, is
// written in place, so that its other links, its owner and its rights stay.

// The name a file made by opening path would get: path, when it names
// nothing; where it is a symbolic link that leads nowhere, the name it
// leads to (through further links), as the kernel would make it. "" when
// path names something already (or can't be asked about), or has no last
// part to make.
std::string NameOfNewFile(std::string path) {
    for (int links = 0; links < 40 && !path.empty() && path.back() != '/'; ++links) {
        struct stat named;
        if (lstat(path.c_str(), &named) != 0) return errno == ENOENT ? path : "";
        if (!S_ISLNK(named.st_mode)) return "";
        char to[4096];
        const ssize_t length = readlink(path.c_str(), to, sizeof to);
        if (length <= 0 || std::size_t(length) == sizeof to) return "";
        // A relative link leads from the folder that holds it.
        const std::string destination(to, std::size_t(length));
        const std::size_t slash = path.rfind('/');
        const bool fromHere = destination[0] == '/' || slash == std::string::npos;
        path = fromHere ? destination : path.substr(0, slash + 1) + destination;
    }
    return "";
}

// -1 where the target is to be opened by its name instead, whose opening
// then says what fails: path names a file already, there is no /proc to
// link the file through (a bare chroot), or the file system can't make
// such files (EOPNOTSUPP; EISDIR from a kernel older than the flag).
// Otherwise name is the one to give it once it is whole.
int OpenUnnamed(const char* path, mode_t mode, std::string& name) {
    name = NameOfNewFile(path);
    if (name.empty() || access("/proc/self/fd", X_OK) != 0) return -1;
    return open(FolderOf(name).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

// Through /proc, since linking the descriptor itself (AT_EMPTY_PATH) is for
// privileged processes only. A name that appeared meanwhile, even a
// dangling link, is another's, and linkat does not replace it.
bool GiveName(const HostFile* file, const char* path) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", file->fd);
    return linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

HostFile* OpenFileForReading(const char* path) { return Wrap(open(path, O_RDONLY | O_CLOEXEC)); }

HostFile* OpenFileForWriting(const char* path, HostFile* like) {
    // Past the file size limit (ulimit -f) a write then fails with EFBIG and
    // the target is discarded, where SIGXFSZ would leave the part written.
    signal(SIGXFSZ, SIG_IGN);
    // No easier to read than its source, as with cp (the umask still applies).
    mode_t mode = 0666;
    struct stat source;
    if (like && fstat(like->fd, &source) == 0) mode = source.st_mode & 0777;
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    {
        // Held from before the open, which may cut an existing file, until
        // the target is watched; the open does not block, so that the signals
        // are never held while it waits for a named pipe's reader.
        const SignalsHeld held;
        std::string name;
        const int unnamed = OpenUnnamed(path, mode, name);
        const int fd = unnamed >= 0 ? unnamed : open(path, flags | O_NONBLOCK, mode);
        if (fd >= 0 || errno != ENXIO) {
            if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            HostFile* file = Wrap(fd);
            if (file && unnamed >= 0) {
                file->unnamed = true;
                file->name = name;
            }
            // Once named, the file is discarded under its own name, not the link's.
            if (file && file->lengthAtOpen >= 0) WatchTarget(file->fd, file->unnamed ? name.c_str() : path);
            return file;
        }
    }
    // A named pipe with no reader yet: nothing of it could be discarded.
    return Wrap(open(path, flags, mode));
}

bool IsSameFile(HostFile* file, const char* path) {
    struct stat named, open;
    if (stat(path, &named) != 0 || !S_ISREG(named.st_mode) || !IsRegular(file->fd, open)) return false;
    if (named.st_dev == open.st_dev) return named.st_ino == open.st_ino;
    const Answer answer = AskTheFiles(file->fd, path);
    if (answer != Answer::kNotAsked) return answer == Answer::kSame;
    const bool alike = RecordNow(AT_FDCWD, path, 0, named) && RecordNow(file->fd, "", AT_EMPTY_PATH, open) &&
                       named.st_ino == open.st_ino && named.st_size == open.st_size &&
                       SameTime(named.st_mtim, open.st_mtim);
    return alike || TouchTheFiles(file->fd, path) == Answer::kSame;
}

long long LengthAtOpen(const HostFile* file) { return file->lengthAtOpen; }

long long ReadFromFile(HostFile* file, void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = read(file->fd, buffer, size);
        if (got == 0 && WasCut(file)) return Failing(-1, 0);  // the system saw nothing wrong
        if (got >= 0) return got;
        if (errno != EINTR) return Failing(-1);
    }
}

bool WriteToFile(HostFile* file, const void* data, std::size_t size) {
    errno = 0;  // a write that takes nothing gives no reason
    return WriteAll(file->fd, data, size) || Failing(false);
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = write(fd, p, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        size -= std::size_t(put);
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, std::max<std::size_t>(slash, 1));
}

bool CloseFile(HostFile* file) {
    const SignalsHeld held;
    StopWatching(file->fd);
    // On Linux the descriptor is gone even when close reports EINTR; only a
    // real error (lost writes on a network file system, say) is a failure.
    const bool ok = close(file->fd) == 0 || errno == EINTR;
    if (!ok) lastFailure = errno;
    delete file;
    return ok;
}

void DiscardFile(HostFile* file, const char* path) {
    EmptyAndRemove(file->fd, path);
    CloseFile(file);
}

bool CloseTarget(HostFile* file, const char* path) {
    const std::string name = file->unnamed ? file->name : path;
    if (file->unnamed && !GiveName(file, name.c_str())) {
        const int reason = errno;
        CloseFile(file);  // a file with no name goes with its descriptor
        return Failing(false, reason);
    }
    struct stat open;
    const bool regular = IsRegular(file->fd, open);
    if (CloseFile(file)) return true;
    const int reason = lastFailure;
    // The descriptor is gone with the failed close; what the file was is not.
    if (regular) EmptyClosedFile(open, name.c_str());
    return Failing(false, reason);
}

int LastFileFailure() { return lastFailure; }
