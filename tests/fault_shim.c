/* Faults for the real program, without a line of test code in it: this
 * library is preloaded (LD_PRELOAD) into orv and stands between it and the C
 * library's open, read, write, close and seek calls.
 *
 * ORV_FAULT_FILE names the file that fails: a path as the program opens it,
 * or its last component. ORV_FAULT says how:
 *   read-error@N    reads deliver the bytes before offset N, then fail (EIO)
 *   write-full@N    writes take the bytes before offset N, then fail (ENOSPC)
 *   close-error     closing it closes it, then reports EIO
 *   shrink@N:S      when reading reaches offset N, the file is cut to S bytes
 *   vanish@N        when reading reaches offset N, the file's name is removed
 *   short@N         reads and writes move at most N bytes a call
 *   interrupt       every other read, write and close is interrupted by a
 *                   signal (EINTR) before it moves anything; a close is
 *                   done all the same, as Linux does
 *   no-unnamed      making a file without a name (O_TMPFILE) fails with
 *                   EOPNOTSUPP, as on a file system that can't
 *   term-at-times   once its times are first set (futimens), the program
 *                   is sent SIGTERM, as by another process at that moment
 * Offsets count the bytes moved through the descriptor since it was opened.
 * A file made without a name (O_TMPFILE) in a folder where ORV_FAULT_FILE
 * names nothing yet is taken for that file: it is the new target, which is
 * given that name only once it is whole.
 *
 * Whatever the fault, or with none, at exit it reports on standard error
 *   orv-faults: left open: <fd> <path>   every descriptor the program opened
 *                                        and did not close
 *   orv-faults: sought <path>            when the named file was sought or
 *                                        read at an offset (pipes can't be)
 * so a test that compares the program's whole output catches both. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

enum FaultKind { kNone, kReadError, kWriteFull, kCloseError, kShrink, kVanish, kShort, kInterrupt, kNoUnnamed, kTermAtTimes };

/* orv refuses paths over 1023 characters; its descriptors are few. */
enum { kMaxFds = 1024, kMaxPath = 1100 };

struct Opened {
    int open;         /* opened by the program and not closed yet */
    int watched;      /* the file that ORV_FAULT_FILE names */
    long long moved;  /* bytes read or written through it */
    char path[kMaxPath];
};

static struct Opened opened[kMaxFds];
static enum FaultKind fault = kNone;
static long long faultAt = 0;
static long long shrinkTo = 0;
static int struck = 0;  /* shrink, vanish and term-at-times happen once */
static int sought = 0;
static unsigned calls = 0;  /* on the named file, for interrupt */
static const char* faultFile = NULL;

static ssize_t (*realRead)(int, void*, size_t);
static ssize_t (*realWrite)(int, const void*, size_t);
static int (*realClose)(int);
static int (*realOpen)(const char*, int, ...);
static int (*realOpen64)(const char*, int, ...);
static int (*realOpenat)(int, const char*, int, ...);
static off_t (*realLseek)(int, off_t, int);
static off64_t (*realLseek64)(int, off64_t, int);
static ssize_t (*realPread)(int, void*, size_t, off_t);
static ssize_t (*realPread64)(int, void*, size_t, off64_t);
static int (*realFutimens)(int, const struct timespec*);

static void Say(const char* a, const char* b, const char* c) {
    char line[2 * kMaxPath];
    const int n = snprintf(line, sizeof line, "orv-faults: %s%s%s\n", a, b, c);
    if (n > 0) realWrite(2, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
}

static void ReadFault(const char* text) {
    if (!text || !*text) return;
    if (sscanf(text, "read-error@%lld", &faultAt) == 1) fault = kReadError;
    else if (sscanf(text, "write-full@%lld", &faultAt) == 1) fault = kWriteFull;
    else if (strcmp(text, "close-error") == 0) fault = kCloseError;
    else if (sscanf(text, "shrink@%lld:%lld", &faultAt, &shrinkTo) == 2) fault = kShrink;
    else if (sscanf(text, "vanish@%lld", &faultAt) == 1) fault = kVanish;
    else if (sscanf(text, "short@%lld", &faultAt) == 1 && faultAt > 0) fault = kShort;
    else if (strcmp(text, "interrupt") == 0) fault = kInterrupt;
    else if (strcmp(text, "no-unnamed") == 0) fault = kNoUnnamed;
    else if (strcmp(text, "term-at-times") == 0) fault = kTermAtTimes;
    else Say("unknown fault: ", text, "");
}

/* Resolved on first use too: a sanitizer's start-up or another library's
 * constructor may open a file before this library's constructor has run. */
static void Resolve(void) {
    if (realRead) return;
    realWrite = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    realClose = (int (*)(int))dlsym(RTLD_NEXT, "close");
    realOpen = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    realOpen64 = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open64");
    realOpenat = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
    realLseek = (off_t(*)(int, off_t, int))dlsym(RTLD_NEXT, "lseek");
    realLseek64 = (off64_t(*)(int, off64_t, int))dlsym(RTLD_NEXT, "lseek64");
    realPread = (ssize_t(*)(int, void*, size_t, off_t))dlsym(RTLD_NEXT, "pread");
    realPread64 = (ssize_t(*)(int, void*, size_t, off64_t))dlsym(RTLD_NEXT, "pread64");
    realFutimens = (int (*)(int, const struct timespec*))dlsym(RTLD_NEXT, "futimens");
    realRead = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
}

__attribute__((constructor)) static void Start(void) {
    Resolve();
    faultFile = getenv("ORV_FAULT_FILE");
    ReadFault(getenv("ORV_FAULT"));
}

__attribute__((destructor)) static void Finish(void) {
    for (int fd = 0; fd < kMaxFds; ++fd) {
        if (!opened[fd].open) continue;
        char number[16];
        snprintf(number, sizeof number, "%d ", fd);
        Say("left open: ", number, opened[fd].path);
    }
    if (sought) Say("sought ", faultFile, "");
}

static int Names(const char* path) {
    if (!faultFile || !*faultFile) return 0;
    if (strcmp(path, faultFile) == 0) return 1;
    const char* slash = strrchr(path, '/');
    return slash && strcmp(slash + 1, faultFile) == 0;
}

static struct Opened* Watched(int fd) {
    return fd >= 0 && fd < kMaxFds && opened[fd].open && opened[fd].watched ? &opened[fd] : NULL;
}

/* Whether an unnamed file made in folder is to get the name ORV_FAULT_FILE
 * (its last component), which names nothing there yet. */
static int WillBeNamed(const char* folder) {
    char named[kMaxPath];
    struct stat there;
    if (!faultFile || !*faultFile) return 0;
    const char* slash = strrchr(faultFile, '/');
    if (slash) return lstat(faultFile, &there) != 0;
    snprintf(named, sizeof named, "%s/%s", folder, faultFile);
    return lstat(named, &there) != 0;
}

/* Whether to refuse this open as a file system without unnamed files does. */
static int Unnameable(int flags) {
    if (fault != kNoUnnamed || (flags & O_TMPFILE) != O_TMPFILE) return 0;
    errno = EOPNOTSUPP;
    return 1;
}

static int Opens(int fd, const char* path, int flags) {
    if (fd >= 0 && fd < kMaxFds) {
        const int unnamed = (flags & O_TMPFILE) == O_TMPFILE;
        opened[fd].open = 1;
        opened[fd].watched = unnamed ? WillBeNamed(path) : Names(path);
        opened[fd].moved = 0;
        snprintf(opened[fd].path, sizeof opened[fd].path, "%s", unnamed && opened[fd].watched ? faultFile : path);
    }
    return fd;
}

static mode_t ModeOf(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

int open(const char* path, int flags, ...) {
    va_list args;
    Resolve();
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (Unnameable(flags)) return -1;
    return Opens(realOpen(path, flags, mode), path, flags);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    Resolve();
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (Unnameable(flags)) return -1;
    return Opens(realOpen64(path, flags, mode), path, flags);
}

int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    Resolve();
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (Unnameable(flags)) return -1;
    return Opens(realOpenat(dir, path, flags, mode), path, flags);
}

/* Whether this call on the named file is the one to interrupt. */
static int Interrupted(void) { return fault == kInterrupt && calls++ % 2 == 0; }

static size_t Shortened(size_t size) {
    return fault == kShort && (long long)size > faultAt ? (size_t)faultAt : size;
}

/* Shrinking or removing the file once reading has reached faultAt. */
static void Strike(struct Opened* file) {
    if (struck || file->moved < faultAt) return;
    struck = 1;
    if (fault == kShrink && truncate(file->path, shrinkTo) != 0) Say("could not shrink ", file->path, "");
    if (fault == kVanish && unlink(file->path) != 0) Say("could not remove ", file->path, "");
}

ssize_t read(int fd, void* buffer, size_t size) {
    Resolve();
    struct Opened* file = Watched(fd);
    if (!file) return realRead(fd, buffer, size);
    if (Interrupted()) {
        errno = EINTR;
        return -1;
    }
    size = Shortened(size);
    if (fault == kReadError) {
        if (file->moved >= faultAt) {
            errno = EIO;
            return -1;
        }
        /* Stop the read at the offset, so that the fault comes exactly there. */
        if ((long long)size > faultAt - file->moved) size = (size_t)(faultAt - file->moved);
    } else if ((fault == kShrink || fault == kVanish) && !struck) {
        Strike(file);
        if (!struck && (long long)size > faultAt - file->moved) size = (size_t)(faultAt - file->moved);
    }
    const ssize_t got = realRead(fd, buffer, size);
    if (got > 0) file->moved += got;
    return got;
}

ssize_t write(int fd, const void* data, size_t size) {
    Resolve();
    struct Opened* file = Watched(fd);
    if (!file) return realWrite(fd, data, size);
    if (Interrupted()) {
        errno = EINTR;
        return -1;
    }
    size = Shortened(size);
    if (fault == kWriteFull) {
        if (file->moved >= faultAt) {
            errno = ENOSPC;
            return -1;
        }
        if ((long long)size > faultAt - file->moved) size = (size_t)(faultAt - file->moved);
    }
    const ssize_t put = realWrite(fd, data, size);
    if (put > 0) file->moved += put;
    return put;
}

int close(int fd) {
    Resolve();
    const int failing = Watched(fd) && fault == kCloseError;
    const int interrupted = Watched(fd) && Interrupted();
    if (fd >= 0 && fd < kMaxFds) opened[fd].open = 0;
    const int result = realClose(fd);
    if (result == 0 && (failing || interrupted)) {
        errno = failing ? EIO : EINTR;
        return -1;
    }
    return result;
}

off_t lseek(int fd, off_t offset, int whence) {
    Resolve();
    if (Watched(fd)) sought = 1;
    return realLseek(fd, offset, whence);
}

off64_t lseek64(int fd, off64_t offset, int whence) {
    Resolve();
    if (Watched(fd)) sought = 1;
    return realLseek64(fd, offset, whence);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
    Resolve();
    if (Watched(fd)) sought = 1;
    return realPread(fd, buffer, size, offset);
}

ssize_t pread64(int fd, void* buffer, size_t size, off64_t offset) {
    Resolve();
    if (Watched(fd)) sought = 1;
    return realPread64(fd, buffer, size, offset);
}

int futimens(int fd, const struct timespec times[2]) {
    Resolve();
    const int result = realFutimens(fd, times);
    if (result == 0 && Watched(fd) && fault == kTermAtTimes && !struck) {
        struck = 1;
        kill(getpid(), SIGTERM);
    }
    return result;
}
