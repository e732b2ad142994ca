// The engine's file services on Windows: the system's own handles, so that
// a read, write or close failure is seen as what it is, with no C runtime
// text mode or 32-bit file offsets in between. ReadFile and WriteFile move
// the handle's 64-bit file pointer themselves, so files past 4 GiB work.
#include <windows.h>

#include <cstring>

#include "core/files.h"

struct HostFile {
    HANDLE handle;
    long long lengthAtOpen;  // a regular file's length when it was opened, else -1
    bool doomed = false;     // marked to be deleted as its last handle closes
};

namespace {

// Any process may read or write alongside us, as with a plain C stream; the
// share for deleting lets a failed target be removed while it is still open.
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The largest piece handed to one ReadFile or WriteFile, whose counts are
// 32-bit; a whole block of the engine's is far below it.
const std::size_t kMaxPiece = 1u << 30;

bool Identify(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
    return GetFileInformationByHandle(handle, &info) != 0;
}

bool IsDirectory(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    return Identify(handle, info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A file of bytes on a disk, as opposed to a device such as NUL or CON, a
// pipe or a console: only such a file may be emptied and removed.
bool IsRegular(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) != FILE_TYPE_DISK || !Identify(handle, info)) return false;
    return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// What a file is, whatever its names: the volume and the file's number on
// it. The 128-bit number is asked first, since file numbers on some file
// systems don't fit in 64 bits; systems before Windows 8 only know the older.
struct FileIdentity {
    bool extended;
    FILE_ID_INFO id;                  // when extended
    BY_HANDLE_FILE_INFORMATION info;  // otherwise
};

bool IdentityOf(HANDLE handle, FileIdentity& identity) {
    identity.extended = GetFileInformationByHandleEx(handle, FileIdInfo, &identity.id, sizeof identity.id) != 0;
    return identity.extended || Identify(handle, identity.info);
}

bool SameIdentity(const FileIdentity& a, const FileIdentity& b) {
    if (a.extended && b.extended)
        return a.id.VolumeSerialNumber == b.id.VolumeSerialNumber &&
               std::memcmp(&a.id.FileId, &b.id.FileId, sizeof a.id.FileId) == 0;
    return !a.extended && !b.extended && a.info.dwVolumeSerialNumber == b.info.dwVolumeSerialNumber &&
           a.info.nFileIndexHigh == b.info.nFileIndexHigh && a.info.nFileIndexLow == b.info.nFileIndexLow;
}

bool LeadsTo(HANDLE handle, const FileIdentity& identity) {
    FileIdentity other;
    return IdentityOf(handle, other) && SameIdentity(other, identity);
}

// Two handles lead to one file when their identities agree.
bool SameFile(HANDLE a, HANDLE b) {
    FileIdentity identity;
    return IdentityOf(b, identity) && LeadsTo(a, identity);
}

long long LengthOf(HANDLE handle) {
    LARGE_INTEGER length;
    return GetFileSizeEx(handle, &length) ? length.QuadPart : -1;
}

DWORD lastFailure = 0;

// Keeps why the call that just failed did (GetLastError, or reason where
// the call itself gave none), for LastFileFailure.
template <typename T>
T Failing(T result, DWORD reason = GetLastError()) {
    lastFailure = reason;
    return result;
}

HostFile* Wrap(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE) return Failing(nullptr);
    if (IsDirectory(handle)) {
        CloseHandle(handle);
        return Failing(nullptr, ERROR_DIRECTORY);
    }
    return new HostFile{handle, IsRegular(handle) ? LengthOf(handle) : -1};
}

// A regular file that is shorter at the end of the reading than when it was
// opened was cut while it was read: what was read is the start of neither
// the old file nor the new one. Growing is harmless; it is read on to the
// new end.
bool WasCut(const HostFile* file) {
    return file->lengthAtOpen >= 0 && LengthOf(file->handle) < file->lengthAtOpen;
}

// A handle that only asks about the file path names, whatever it is (a
// directory, a file open elsewhere without sharing); never one that reads.
HANDLE OpenToIdentify(const char* path) {
    return CreateFileA(path, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The same file through another mount shows on another volume: under Wine,
// a Linux FUSE mount that passes a folder through (bindfs) or an overlay
// gives it another volume's serial but its own number. A file on another
// volume with the same number, length and time of its last write is taken
// for it: a false match costs a refused run, a missed one the source or
// the key. (Wine reads a file's times as Linux cached them, so the times
// can't be asked fresh, as the Linux build does.)
bool AlikeOnAnotherVolume(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION x, y;
    return Identify(a, x) && Identify(b, y) && x.nFileIndexHigh == y.nFileIndexHigh &&
           x.nFileIndexLow == y.nFileIndexLow && x.nFileSizeHigh == y.nFileSizeHigh &&
           x.nFileSizeLow == y.nFileSizeLow && CompareFileTime(&x.ftLastWriteTime, &y.ftLastWriteTime) == 0;
}

bool NamesSameFile(const char* path, HANDLE open) {
    const HANDLE named = OpenToIdentify(path);
    if (named == INVALID_HANDLE_VALUE) return false;
    const bool same = IsRegular(named) && (SameFile(named, open) || AlikeOnAnotherVolume(named, open));
    CloseHandle(named);
    return same;
}

// Empties the regular file whose handle is gone, if path still leads to it,
// and removes path. The name is opened for writing only after a handle that
// merely asks showed it to be that file, so that nothing put in its place
// (a device, another file) is opened or emptied.
void EmptyClosedFile(const FileIdentity& closed, const char* path) {
    const HANDLE named = OpenToIdentify(path);
    if (named == INVALID_HANDLE_VALUE) return;
    const bool same = IsRegular(named) && LeadsTo(named, closed);
    CloseHandle(named);
    if (!same) return;
    const HANDLE reached = CreateFileA(path, GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (reached == INVALID_HANDLE_VALUE) return;
    if (IsRegular(reached) && LeadsTo(reached, closed)) {
        SetEndOfFile(reached);  // a handle just opened is at offset 0
        DeleteFileA(path);      // the name now, the file when our handle closes
    }
    CloseHandle(reached);
}

// ---- A target that goes with the process -------------------------------
//
// The coded format has no length and no marker, so a target cut short
// passes for a whole coded file. A regular target is marked for deletion as
// soon as it is opened, and the mark is taken off only once every byte is
// written: however the process ends before (TerminateProcess, taskkill /F,
// a crash), the system deletes the file as it closes the last handle.

bool MarkForDeletion(HANDLE handle, bool doomed) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = doomed ? TRUE : FALSE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Opens or creates the target, with the right to delete it where that is
// given, which marking it needs; where it is not (the file's rights, or
// another program holding it open without sharing its deletion), without
// it: such a target is written all the same, unmarked.
HANDLE OpenTarget(const char* path) {
    const HANDLE handle = CreateFileA(path, GENERIC_WRITE | DELETE, kShareAll, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    const DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return handle;
    return CreateFileA(path, GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

HostFile* OpenFileForReading(const char* path) {
    return Wrap(CreateFileA(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                            nullptr));
}

HostFile* OpenFileForWriting(const char* path, HostFile*) {
    // A new file takes its rights from its folder, as every file here does.
    // CREATE_ALWAYS refuses an existing hidden or system file; opening it
    // and then cutting it to length 0 does not. Only a file that has bytes
    // is cut: Linux's ext4, where Wine runs us, writes a file that was cut
    // to length 0 out to the disk when it is closed (so that a crash can't
    // leave it empty), and for every new target that made the run wait for
    // the disk: 1 GiB took 1.97 s under Wine instead of 1.14 s.
    // Devices such as NUL are written in place and never marked; a file the
    // system won't mark (one shared without the right to delete) is still
    // written, unmarked, rather than refused.
    HostFile* file = Wrap(OpenTarget(path));
    if (!file || !IsRegular(file->handle)) return file;
    if (LengthOf(file->handle) != 0 && !SetEndOfFile(file->handle)) {
        const DWORD reason = GetLastError();
        CloseHandle(file->handle);  // not marked yet: a file that could not be cut stays
        delete file;
        return Failing(nullptr, reason);
    }
    file->doomed = MarkForDeletion(file->handle, true);
    return file;
}

bool IsSameFile(HostFile* file, const char* path) {
    return IsRegular(file->handle) && NamesSameFile(path, file->handle);
}

long long LengthAtOpen(const HostFile* file) { return file->lengthAtOpen; }

long long ReadFromFile(HostFile* file, void* buffer, std::size_t size) {
    DWORD got = 0;
    const DWORD ask = DWORD(size < kMaxPiece ? size : kMaxPiece);
    if (ReadFile(file->handle, buffer, ask, &got, nullptr)) {
        if (got == 0 && WasCut(file)) return Failing(-1, 0);  // the system saw nothing wrong
        return got;
    }
    // The writing end of a pipe was closed: that is a pipe's end of file.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : Failing(-1);
}

bool WriteToFile(HostFile* file, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        DWORD put = 0;
        const DWORD ask = DWORD(size < kMaxPiece ? size : kMaxPiece);
        if (!WriteFile(file->handle, p, ask, &put, nullptr)) return Failing(false);
        if (put == 0) return Failing(false, 0);
        p += put;
        size -= put;
    }
    return true;
}

bool CloseFile(HostFile* file) {
    const bool ok = CloseHandle(file->handle) != 0;
    if (!ok) lastFailure = GetLastError();
    delete file;
    return ok;
}

void DiscardFile(HostFile* file, const char* path) {
    if (IsRegular(file->handle)) {
        // Empty it first, so that even a file that can't be removed (path
        // now names another one, or removing is not allowed) keeps nothing
        // that could pass for a coded file.
        LARGE_INTEGER start{};
        if (SetFilePointerEx(file->handle, start, nullptr, FILE_BEGIN)) SetEndOfFile(file->handle);
        // Our handle shares deleting, so the name goes now and the file
        // when the handle closes.
        if (NamesSameFile(path, file->handle)) DeleteFileA(path);
    }
    CloseHandle(file->handle);
    delete file;
}

bool CloseTarget(HostFile* file, const char* path) {
    if (file->doomed && !MarkForDeletion(file->handle, false)) {
        const DWORD reason = GetLastError();
        DiscardFile(file, path);  // it would go as it closes all the same
        return Failing(false, reason);
    }
    FileIdentity closed;
    const bool regular = IsRegular(file->handle) && IdentityOf(file->handle, closed);
    if (CloseFile(file)) return true;
    const DWORD reason = lastFailure;
    // The handle is gone with the failed close; what the file was is not.
    // Removing the name alone would leave the bytes under any other name.
    if (regular) EmptyClosedFile(closed, path);
    return Failing(false, reason);
}

int LastFileFailure() { return int(lastFailure); }
