// A stand-in for the file services of core/files.h, linked into core_tests
// in place of the system's: files held in memory, by name, each with a
// script of how it fails. It keeps the promises files.h makes, so that the
// engine's handling of every failure can be shown on any system, and it
// counts what the engine leaves open.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace fake_files {

using Bytes = std::vector<std::uint8_t>;

// How one file fails; by default it doesn't. Places count the bytes moved
// through one opening of the file.
struct Script {
    long long readFailsAt = -1;   // reads hand over the bytes before this place, then fail
    long long writeFailsAt = -1;  // writes store the bytes before this place, then fail
    bool closeFails = false;      // closing it closes it, then reports a failure
    long long cutAt = -1;         // when reading reaches this place, the file is cut ...
    long long cutTo = 0;          // ... to this length
    std::size_t piece = 0;        // reads hand over at most this many bytes a call (0: all asked)
    int reason = EIO;             // what LastFileFailure says after a scripted failure
};

// No files, no scripts; every file the engine had open is forgotten.
void Clear();

void Put(const std::string& name, const Bytes& content);
void PutFolder(const std::string& name);
void Fail(const std::string& name, const Script& script);

bool Exists(const std::string& name);
Bytes Content(const std::string& name);
// Every name there is, in order.
std::vector<std::string> Names();

// Files opened and not yet closed or discarded.
int OpenCount();

}  // namespace fake_files
