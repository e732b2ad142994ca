// Any data under any key, in either order: the streaming coder gives the
// model's bytes however the data is cut into pieces, and coding twice gives
// the data back.
//
// Input: two bytes for the key length (0 to 256), the key, one byte for the
// order, four bytes that seed the cut into pieces, then the data.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "core/engine.h"
#include "core/progress.h"
#include "core/report.h"
#include "tests/model.h"

void ShowError(const char*) { std::abort(); }
void ShowFileError(const char*, const char*, int) { std::abort(); }
bool ReportProgress(const CodingProgress&) { std::abort(); }
bool EndProgress() { std::abort(); }

namespace {

using model::Bytes;

void Check(bool ok) {
    if (!ok) std::abort();
}

Bytes InPieces(Bytes data, const PassKey& key, bool encode, std::uint32_t seed) {
    Coder coder;
    StartCoding(coder, key, encode);
    std::mt19937 random(seed);
    for (std::size_t at = 0; at < data.size();) {
        // Pieces both shorter and longer than the coder's run.
        const std::size_t piece = std::min<std::size_t>(data.size() - at, random() % (2 * Coder::kRunMin + 300));
        CodeBlock(coder, data.data() + at, piece);
        at += piece;
    }
    return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t keyLength = (input[0] | std::size_t(input[1]) << 8) % 257;
    if (size < 2 + keyLength + 5) return 0;
    const Bytes password(input + 2, input + 2 + keyLength);
    PassKey key{};
    std::copy(password.begin(), password.end(), key.password);
    key.passlen = std::int32_t(keyLength);
    key.keysum = model::KeySum(password);
    const std::uint8_t* rest = input + 2 + keyLength;
    const bool encode = rest[0] & 1;
    std::uint32_t seed;
    std::memcpy(&seed, rest + 1, sizeof seed);
    const Bytes data(rest + 5, input + size);

    Bytes whole = data;
    Coder coder;
    StartCoding(coder, key, encode);
    CodeBlock(coder, whole.data(), whole.size());
    Check(whole == model::Coded(data, password));
    Check(InPieces(data, key, encode, seed) == whole);
    Check(InPieces(whole, key, !encode, seed ^ 0x9E3779B9u) == data);
    return 0;
}
