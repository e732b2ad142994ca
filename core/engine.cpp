#include "core/engine.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/files.h"
#include "core/messages.h"
#include "core/progress.h"
#include "core/report.h"

RunSettings runSettings;
PassKey passKey;

namespace {

alignas(4096) std::uint8_t block[kCodingBlockSize];

// Subtracts each data byte from its key byte. The main loop runs over a
// multiple of 64 bytes so that the compiler finds it worth vectorising even
// at -O2, whose vectoriser takes only loops it needs no run-time check for.
// __restrict (not standard, but known to GCC, Clang and MSVC alike) says that
// the key run and the data never overlap; without it the compiler would have
// to test that first, which -O2 won't do: it would leave the loop scalar.
void SubtractFromKey(const std::uint8_t* __restrict key, std::uint8_t* __restrict data, std::size_t length) {
    const std::size_t whole = length & ~std::size_t(63);
    for (std::size_t i = 0; i < whole; ++i) data[i] = std::uint8_t(key[i] - data[i]);
    for (std::size_t i = whole; i < length; ++i) data[i] = std::uint8_t(key[i] - data[i]);
}

// Reads until size bytes or the end; a pipe may hand them over in pieces.
long long ReadFully(HostFile* file, void* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const long long got = ReadFromFile(file, static_cast<std::uint8_t*>(buffer) + done, size - done);
        if (got < 0) return -1;
        if (got == 0) break;
        done += std::size_t(got);
    }
    return (long long)done;
}

// A watched run's reports: one between blocks whenever kProgressIntervalMs
// have passed since the last, so the clock is read once a block and the
// window side is reached about twenty times a second however fast the
// blocks come.
class Watch {
public:
    Watch(bool watched, long long total) : watched_(watched), total_(total), start_(Clock::now()), last_(start_) {}

    // False when the user asked to stop.
    bool Report(long long done) {
        if (!watched_) return true;
        const Clock::time_point now = Clock::now();
        if (now - last_ < std::chrono::milliseconds(kProgressIntervalMs)) return true;
        last_ = now;
        reported_ = true;
        const long long elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count();
        return ReportProgress(CodingProgress{done, total_, elapsed});
    }

    // True when the user asked to stop.
    bool End() {
        const bool stop = reported_ && EndProgress();
        reported_ = false;
        return stop;
    }

private:
    using Clock = std::chrono::steady_clock;
    bool watched_;
    long long total_;
    Clock::time_point start_, last_;
    bool reported_ = false;
};

}  // namespace

void SetPasswordText(const char* text) {
    std::size_t length = 0;
    while (length < kPasswordBytes && text[length] != '\0') ++length;
    std::memcpy(passKey.password, text, length);
    passKey.password[length] = 0;
    passKey.passlen = std::int32_t(length);
}

bool LoadPasswordFile(const char* path) {
    HostFile* file = OpenFileForReading(path);
    if (!file) {
        ShowFileError(kPasswordNotOpen, path, LastFileFailure());
        return false;
    }
    // Opening the target would cut the password file, often the only copy
    // of the key. Both runs know the target by now, and asking while the
    // file is open needs no second opening (a pipe can't be opened twice).
    if (IsSameFile(file, runSettings.filename2)) {
        CloseFile(file);
        ShowError(kPasswordIsTarget);
        return false;
    }
    std::uint8_t bytes[256];
    const long long got = ReadFully(file, bytes, sizeof bytes);
    int reason = got < 0 ? LastFileFailure() : 0;
    // A key made of part of a file is a wrong key: a read error fails the
    // whole load rather than code with what was read so far.
    const bool closed = CloseFile(file);
    if (!closed && got >= 0) reason = LastFileFailure();
    if (!closed || got < 0) {
        ShowFileError(kPasswordNotOpen, path, reason);
        return false;
    }
    std::memcpy(passKey.password, bytes, std::size_t(got));
    std::memset(bytes, 0, sizeof bytes);
    // A file shorter than the whole key closes its key with one byte 0xFF,
    // the low byte of the end-of-file value (-1), in the place after the
    // file's last byte. It counts in the key's length and sum like any other:
    // files coded under such a key can't be decoded without it.
    if (got < 256) {
        passKey.password[got] = 0xFF;
        passKey.passlen = std::int32_t(got + 1);
    } else {
        passKey.passlen = 256;
    }
    return true;
}

void SumPassword() {
    std::uint8_t sum = 0;
    for (std::int32_t i = 0; i < passKey.passlen; ++i) sum = std::uint8_t(sum + passKey.password[i]);
    passKey.keysum = sum;
}

std::uint8_t CodeByte(bool encode, std::uint8_t b, std::uint8_t keyByte, std::uint8_t keysum) {
    std::uint8_t c;
    if (encode) {
        c = std::uint8_t(b + keysum);
        c = std::uint8_t(~c);
        c = std::uint8_t(c - keysum);
        c = std::uint8_t(c + keyByte);
    } else {
        c = std::uint8_t(b - keyByte);
        c = std::uint8_t(c + keysum);
        c = std::uint8_t(~c);
        c = std::uint8_t(c - keysum);
    }
    return c;
}

void StartCoding(Coder& coder, const PassKey& key, bool encode) {
    // With the empty password every byte is keyed by password[0].
    const std::size_t cycle = key.passlen > 0 ? std::size_t(key.passlen) : 1;
    coder.runLength = (Coder::kRunMin + cycle - 1) / cycle * cycle;
    // Both orders are c = f(0) - b, so the run holds each key byte's f(0).
    for (std::size_t i = 0; i < coder.runLength; ++i)
        coder.run[i] = CodeByte(encode, 0, key.password[i % cycle], key.keysum);
    coder.keypos = 0;
}

void CodeBlock(Coder& coder, std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const std::size_t piece = std::min(length, coder.runLength - coder.keypos);
        SubtractFromKey(coder.run + coder.keypos, data, piece);
        coder.keypos += piece;
        if (coder.keypos == coder.runLength) coder.keypos = 0;
        data += piece;
        length -= piece;
    }
}

bool CodeFile(bool watched) {
    HostFile* source = OpenFileForReading(runSettings.filename);
    if (!source) {
        ShowFileError(kSourceNotOpen, runSettings.filename, LastFileFailure());
        return false;
    }
    // Opening the target cuts it, so a target that is the source must be
    // caught before, by what the names lead to rather than the names.
    if (IsSameFile(source, runSettings.filename2)) {
        CloseFile(source);
        ShowError(kSameFile);
        return false;
    }
    HostFile* target = OpenFileForWriting(runSettings.filename2, source);
    if (!target) {
        const int reason = LastFileFailure();
        CloseFile(source);
        ShowFileError(kTargetNotOpen, runSettings.filename2, reason);
        return false;
    }

    Coder coder;
    StartCoding(coder, passKey, runSettings.encode == 1);
    // What failed, at which file and why, kept before the files are closed.
    const char* failure = nullptr;
    const char* failedFile = nullptr;
    int reason = 0;
    bool stopped = false;
    Watch watch(watched, LengthAtOpen(source));
    long long done = 0;
    for (;;) {
        const long long got = ReadFromFile(source, block, kCodingBlockSize);
        if (got < 0) {
            failure = kSourceNotRead;
            failedFile = runSettings.filename;
            reason = LastFileFailure();
            break;
        }
        if (got == 0) break;
        CodeBlock(coder, block, std::size_t(got));
        if (!WriteToFile(target, block, std::size_t(got))) {
            failure = kTargetNotWritten;
            failedFile = runSettings.filename2;
            reason = LastFileFailure();
            break;
        }
        done += got;
        if (!watch.Report(done)) {
            stopped = true;
            break;
        }
    }
    // The progress window goes before anything else is shown. A stop asked
    // for while the last block was read counts as much as one answered
    // between blocks: the user said this target is not wanted.
    if (watch.End() && !failure) stopped = true;
    CloseFile(source);
    if (stopped) {
        // The user chose to stop: a part of a file must not pass for a coded
        // one, just as after a failed write; but nothing failed.
        DiscardFile(target, runSettings.filename2);
        return true;
    }
    if (failure) {
        DiscardFile(target, runSettings.filename2);
    } else if (!CloseTarget(target, runSettings.filename2)) {
        failure = kTargetNotWritten;
        failedFile = runSettings.filename2;
        reason = LastFileFailure();
    }
    if (failure) {
        ShowFileError(failure, failedFile, reason);
        return false;
    }
    return true;
}
