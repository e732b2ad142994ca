// The few file services the engine needs that the C++ standard library
// lacks: file identity, telling a regular file from a device, and raw block
// reads and writes whose failures can't be mistaken for the end of a file.
// Each platform layer defines these; tests can link their own.
#pragma once

#include <cstddef>

struct HostFile;  // an open file of the system's

// Opens a file for reading only. Null when it can't be opened or is a
// directory (a directory is not a file of bytes).
HostFile* OpenFileForReading(const char* path);

// Opens a target for writing, creating it or cutting it to length 0. Null
// when it can't be opened or is a directory. A file it creates gets like's
// permission bits, where the system keeps such bits on each file and like
// is given; an existing file keeps its own. A regular target is kept only
// when it is closed as whole by CloseTarget: however else the program ends,
// even killed outright, a new one never appears under path (Linux names it
// only then; Windows has it deleted as its handle closes, an existing one
// too); only an existing target on Linux, written in place, can't be
// undone after SIGKILL.
HostFile* OpenFileForWriting(const char* path, HostFile* like = nullptr);

// True when path names the very file that is open (same device and inode,
// or volume and file index), by whatever name or link, and that file is a
// regular one, which opening path for writing would cut; on Linux also
// through another mount that shows it under another device (the layer then
// asks the files themselves). False when path names no existing file, and
// for a device, a pipe and the like: opening one of those again cuts
// nothing.
bool IsSameFile(HostFile* file, const char* path);

// A regular file's length when it was opened; -1 for anything else (a pipe,
// a device), whose length is not known before its end. Only for showing how
// far a run is: the coding never depends on it.
long long LengthAtOpen(const HostFile* file);

// Bytes read (0 at the end of the file), or -1 on a read error. A regular
// file found shorter at its end than it was when opened was cut while it
// was read: that end is a read error too.
long long ReadFromFile(HostFile* file, void* buffer, std::size_t size);

// True when all size bytes were written.
bool WriteToFile(HostFile* file, const void* data, std::size_t size);

// Closes the file; false when closing reported an error (lost writes).
bool CloseFile(HostFile* file);

// Closes a target whose coding failed so that nothing remains that could
// pass for a coded file: a regular file is emptied and path is removed if
// it names that file; a device or any other non-regular file is only closed.
void DiscardFile(HostFile* file, const char* path);

// Why the last of the services above that failed did, as the system said
// it when the call failed (errno; GetLastError on Windows), before any other
// call could change it: read it before the next call of a service. 0 when
// the failure had no reason of the system's (a file cut while it was read).
// Only for telling the user; nothing decides by it.
int LastFileFailure();

// Closes a target that was written in full; false when closing reported an
// error (lost writes). The target is then discarded as by DiscardFile: its
// handle is gone, but the layer knows which file it was and empties that
// file only, whatever path leads to by then, so that no other name of it
// keeps the coded bytes and no other file is touched.
bool CloseTarget(HostFile* file, const char* path);
