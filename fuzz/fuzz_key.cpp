// Any file bytes, of any length, as the password file; the same bytes up to
// the first zero as a "#" password text. Each gives the model's key
// (tests/model.h), the text's followed by a zero byte, and nothing is
// written beyond the key.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/engine.h"
#include "core/progress.h"
#include "core/report.h"
#include "tests/model.h"

// Every input is a file that can be read: an error shown is a fault.
void ShowError(const char*) { std::abort(); }
void ShowFileError(const char*, const char*, int) { std::abort(); }
bool ReportProgress(const CodingProgress&) { std::abort(); }
bool EndProgress() { std::abort(); }

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// One file in memory for all inputs, opened anew by its name each time.
const std::string& KeyFilePath() {
    static const std::string path = "/proc/self/fd/" + std::to_string(memfd_create("orv-key", 0));
    return path;
}

int KeyFile() { return std::atoi(KeyFilePath().c_str() + std::strlen("/proc/self/fd/")); }

void CheckFileKey(const std::uint8_t* data, std::size_t size) {
    Check(ftruncate(KeyFile(), 0) == 0);
    Check(size == 0 || pwrite(KeyFile(), data, size, 0) == ssize_t(size));
    passKey = PassKey{};
    std::memset(passKey.password, 0xA5, sizeof passKey.password);
    Check(LoadPasswordFile(KeyFilePath().c_str()));
    const model::Bytes key = model::FileKey(model::Bytes(data, data + size));
    Check(model::Bytes(passKey.password, passKey.password + passKey.passlen) == key);
    for (std::size_t i = key.size(); i < 256; ++i) Check(passKey.password[i] == 0xA5);
}

void CheckTextKey(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    passKey = PassKey{};
    std::memset(passKey.password, 0xA5, sizeof passKey.password);
    SetPasswordText(text.c_str());
    const model::Bytes key = model::TextKey(text);
    const std::size_t kept = key.size();
    Check(model::Bytes(passKey.password, passKey.password + passKey.passlen) == key && passKey.password[kept] == 0);
    for (std::size_t i = kept + 1; i < 256; ++i) Check(passKey.password[i] == 0xA5);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckFileKey(data, size);
    CheckTextKey(data, size);
    return 0;
}
