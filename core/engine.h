// The coding engine: the password key, the byte transform and its streaming
// from the source file into the target file. Standard library only; what it
// needs of the system it reaches through report.h, progress.h and files.h.
#pragma once

#include <cstddef>
#include <cstdint>

// The words and the order flag of one run.
struct RunSettings {
    char mode[5];           // first word, at most 4 characters
    char filename[1024];    // source path
    char filename2[1024];   // target path
    char passpath[1024];    // password word, or the password file's path
    std::uint8_t encode;    // 1: encode order; anything else: decode order
};

// The password key.
struct PassKey {
    std::uint8_t password[256];
    std::int32_t passlen;   // bytes of password in use, 0..256
    std::uint8_t keysum;    // sum of password[0..passlen-1] modulo 256
};

// One of each per process, zero at start, filled once per run.
extern RunSettings runSettings;
extern PassKey passKey;

// The key holds at most this many bytes of a password given as text: the
// "#" word, the dialog, the terminal's prompt. Every one of them cuts a
// longer password here, byte by byte, even inside a character of several
// bytes, so that the same password gives the same key whichever way it came.
constexpr std::size_t kPasswordBytes = 255;

// Copies at most kPasswordBytes bytes of text, then a zero byte, into the key.
void SetPasswordText(const char* text);

// Fills the key from a file's bytes followed by 0xFF, 256 bytes at most.
// Tells the user and returns false when the file can't be read, or when it
// is the file that runSettings.filename2 names (coding would overwrite it).
bool LoadPasswordFile(const char* path);

void SumPassword();

// Codes runSettings.filename into runSettings.filename2. Tells the user of
// every failure and returns false after one; leaves no partial target then.
// A watched run (one in which the user has already seen a window) reports
// how far it is (core/progress.h), and the user may stop it: the target is
// then discarded as after a failure, nothing is shown, and it returns true.
bool CodeFile(bool watched = false);

// The transform of one byte, step by step in the order chosen. Both orders
// give keyByte - b - 2 * keysum - 1 (mod 256), so each undoes itself.
std::uint8_t CodeByte(bool encode, std::uint8_t b, std::uint8_t keyByte, std::uint8_t keysum);

// CodeFile moves the file through one static block of this size. Every byte
// is copied twice, into the block by the read and out of it by the write, and
// both copies run at cache speed only while the block stays in the core's own
// cache between them: with 1 MiB a run took about 1.4 times as long. Below
// 32 KiB the system calls cost more than the cache saves. Known here so that
// tests can cut files around it and benchmarks can time it.
constexpr std::size_t kCodingBlockSize = 64 * 1024;

// Streaming form of the transform, for data that arrives in pieces. The key
// cycle is unrolled into a run whose length is a multiple of passlen, so the
// inner loop needs no division and the compiler can vectorise it.
struct Coder {
    static constexpr std::size_t kRunMin = 4096;
    std::uint8_t run[kRunMin + 256];  // CodeByte(encode, 0, key byte, keysum), cycled
    std::size_t runLength;
    std::size_t keypos;               // where in run the next byte's key is
};

void StartCoding(Coder& coder, const PassKey& key, bool encode);
void CodeBlock(Coder& coder, std::uint8_t* data, std::size_t length);
