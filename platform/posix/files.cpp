// The engine's file services on POSIX systems: plain descriptors, so that
// every failure of a read, a write or a close is seen as what it is.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "core/files.h"
#include "platform/posix/ending_signals.h"

struct HostFile {
    int fd;
    off_t lengthAtOpen;    // a regular file's length when it was opened, else -1
    bool unnamed = false;  // a new target that gets its name once it is whole
};

namespace {

HostFile* Wrap(int fd) {
    if (fd < 0) return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        return nullptr;
    }
    return new HostFile{fd, S_ISREG(info.st_mode) ? info.st_size : -1};
}

// A regular file that is shorter at the end of the reading than when it was
// opened was cut while it was read: what was read is the start of neither
// the old file nor the new one. Growing is harmless (it is read on to the
// new end), and so is a file whose stated length its content never reaches
// (such as the kernel's attribute files), since that length stays as it was.
bool WasCut(const HostFile* file) {
    struct stat info;
    if (file->lengthAtOpen < 0) return false;
    return fstat(file->fd, &info) != 0 || info.st_size < file->lengthAtOpen;
}

bool IsRegular(int fd, struct stat& info) { return fstat(fd, &info) == 0 && S_ISREG(info.st_mode); }

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Empties the regular file closed is the identity of, if path still leads to
// it (through a symbolic link, say), and removes path if it is that file's
// own name: a hard link or a symbolic link would keep the bytes otherwise.
// It is reopened only after the name was seen to lead to it, so that no
// device or pipe put in its place is ever opened.
void EmptyClosedFile(const struct stat& closed, const char* path) {
    struct stat reached;
    if (stat(path, &reached) == 0 && SameInode(reached, closed)) {
        const int fd = open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) {
            if (IsRegular(fd, reached) && SameInode(reached, closed)) {
                [[maybe_unused]] const int emptied = ftruncate(fd, 0);
            }
            close(fd);
        }
    }
    struct stat named;
    if (lstat(path, &named) == 0 && SameInode(named, closed)) unlink(path);
}

// Empties the open file fd, if it is a regular one, and removes path if that
// names it. Empty first: if path reaches it through a symbolic link, only the
// link's name could be removed, and the half-written bytes would stay behind
// under the file's own name. Only calls that are safe in a signal handler.
void EmptyAndRemove(int fd, const char* path) {
    struct stat open, named;
    if (!IsRegular(fd, open)) return;
    [[maybe_unused]] const int emptied = ftruncate(fd, 0);
    if (lstat(path, &named) == 0 && SameInode(named, open)) unlink(path);
}

// ---- A target cut short by the end of the program ----------------------
//
// The coded format has no length and no marker, so a target cut short
// passes for a whole coded file. While a regular target is open, every
// signal that would end the program discards it as a failed write does,
// then ends the program by the same signal, as if it had not been caught
// (the shell still sees "killed by SIGINT"). A signal that was ignored when
// the program started (nohup, a background job) stays ignored. The handler
// ends the program itself, so a run waiting in read on a pipe stops at once.
// An end from inside a library, which calls exit (Qt, when its display
// connection breaks), takes the same path through a handler of the exit.
// Only SIGKILL and the like can't be caught: a new target has no name until
// it is whole for their sake (OpenUnnamed).

volatile sig_atomic_t targetFd = -1;
char targetPath[4096];  // "" when the path does not fit: the file is then only emptied
EndingSignals watching;

// Holds the ending signals back while the target's record changes.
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

void DiscardTargetAndEnd(int signal) {
    if (targetFd >= 0) EmptyAndRemove(targetFd, targetPath);
    EndBySignal(signal);
}

// The program ends by exit while the target is open: not by the engine,
// which closes or discards the target first, but by a library giving up.
void DiscardTargetAtExit() {
    if (targetFd >= 0) EmptyAndRemove(targetFd, targetPath);
    targetFd = -1;
}

void WatchTarget(int fd, const char* path) {
    static bool atExitTaken = false;
    if (!atExitTaken) atExitTaken = std::atexit(DiscardTargetAtExit) == 0;
    const std::size_t length = std::strlen(path);
    if (length < sizeof targetPath)
        std::memcpy(targetPath, path, length + 1);
    else
        targetPath[0] = '\0';
    watching.Catch(DiscardTargetAndEnd, false);
    targetFd = fd;
}

void StopWatching(int fd) {
    if (targetFd < 0 || targetFd != fd) return;
    targetFd = -1;
    watching.Release();
}

// ---- A new target without a name until it is whole ---------------------
//
// A new target is made as a file of the target's folder that has no name
// (O_TMPFILE), and is given its name only when every byte is written
// (GiveName). So a run that ends in any way before, even by SIGKILL, leaves
// nothing under the name: the system frees a file without names once its
// last descriptor closes. An existing target is written in place, as
// before, so that its other links, its owner and its rights stay; so is a
// name that is a symbolic link, dangling or not, which is written through.

// The folder a new file named path would be made in; false when path names
// something already (or can't be asked about), or has no last part to make.
bool FolderOfNewFile(const char* path, std::string& folder) {
    struct stat named;
    if (*path == '\0' || lstat(path, &named) == 0 || errno != ENOENT) return false;
    const char* slash = std::strrchr(path, '/');
    if (!slash) {
        folder = ".";
        return true;
    }
    if (slash[1] == '\0') return false;
    folder.assign(path, slash == path ? 1 : std::size_t(slash - path));
    return true;
}

// A new unnamed file for the target named path, else -1: where path names
// something already, where there is no /proc to link it through (a bare
// chroot), or where the file system can't make such files (it says
// EOPNOTSUPP; a kernel older than the flag, EISDIR) or fails otherwise, the
// target is opened by its name instead, and that opening says what fails.
int OpenUnnamed(const char* path, mode_t mode) {
    std::string folder;
    if (!FolderOfNewFile(path, folder) || access("/proc/self/fd", X_OK) != 0) return -1;
    return open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

// Links the whole unnamed target under its name, through /proc: linking
// the descriptor itself (AT_EMPTY_PATH) is allowed to privileged processes
// only. A name that appeared meanwhile, even a dangling link, is another's:
// it is not replaced.
bool GiveName(const HostFile* file, const char* path) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", file->fd);
    return linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

HostFile* OpenFileForReading(const char* path) { return Wrap(open(path, O_RDONLY | O_CLOEXEC)); }

HostFile* OpenFileForWriting(const char* path, HostFile* like) {
    // A write past the file size limit (ulimit -f) must fail with EFBIG, to
    // be reported and the target discarded, rather than end the program
    // with SIGXFSZ and leave the part written so far.
    signal(SIGXFSZ, SIG_IGN);
    // A new target is no easier to read than its source, as with cp: its
    // permission bits, less the umask, which open applies.
    mode_t mode = 0666;
    struct stat source;
    if (like && fstat(like->fd, &source) == 0) mode = source.st_mode & 0777;
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    {
        // Held back from before the open, which may cut an existing file,
        // until the target is watched. Not blocking, so that the signals are
        // never held while the open waits for a named pipe's reader.
        const SignalsHeld held;
        if (const int unnamed = OpenUnnamed(path, mode); unnamed >= 0) {
            HostFile* file = Wrap(unnamed);
            if (file) {
                file->unnamed = true;
                WatchTarget(file->fd, path);
            }
            return file;
        }
        const int fd = open(path, flags | O_NONBLOCK, mode);
        if (fd >= 0 || errno != ENXIO) {
            if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            HostFile* file = Wrap(fd);
            if (file && file->lengthAtOpen >= 0) WatchTarget(file->fd, path);
            return file;
        }
    }
    // A named pipe with no reader yet: nothing of it could be discarded.
    return Wrap(open(path, flags, mode));
}

bool IsSameFile(HostFile* file, const char* path) {
    struct stat named, open;
    if (stat(path, &named) != 0 || !IsRegular(file->fd, open)) return false;
    return SameInode(named, open);
}

long long LengthAtOpen(const HostFile* file) { return file->lengthAtOpen; }

long long ReadFromFile(HostFile* file, void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = read(file->fd, buffer, size);
        if (got == 0 && WasCut(file)) return -1;
        if (got >= 0) return got;
        if (errno != EINTR) return -1;
    }
}

bool WriteToFile(HostFile* file, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = write(file->fd, p, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (put == 0) return false;
        p += put;
        size -= std::size_t(put);
    }
    return true;
}

bool CloseFile(HostFile* file) {
    const SignalsHeld held;
    StopWatching(file->fd);
    // On Linux the descriptor is gone even when close reports EINTR; only a
    // real error (lost writes on a network file system, say) is a failure.
    const bool ok = close(file->fd) == 0 || errno == EINTR;
    delete file;
    return ok;
}

void DiscardFile(HostFile* file, const char* path) {
    EmptyAndRemove(file->fd, path);
    const SignalsHeld held;
    StopWatching(file->fd);
    close(file->fd);
    delete file;
}

bool CloseTarget(HostFile* file, const char* path) {
    if (file->unnamed && !GiveName(file, path)) {
        DiscardFile(file, path);  // only its own name would be removed, and it has none
        return false;
    }
    struct stat open;
    const bool regular = IsRegular(file->fd, open);
    if (CloseFile(file)) return true;
    // The descriptor is gone with the failed close; what the file was is not.
    if (regular) EmptyClosedFile(open, path);
    return false;
}
