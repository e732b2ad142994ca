// Any data under any key, in either order: the streaming coder gives the
// rule's bytes however the data is cut into pieces, and coding twice gives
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

void ShowError(const char*) { std::abort(); }
bool ReportProgress(const CodingProgress&) { std::abort(); }
void EndProgress() { std::abort(); }

namespace {

using Bytes = std::vector<std::uint8_t>;

void Check(bool ok) {
    if (!ok) std::abort();
}

// The rule byte by byte: c = k - b - 2 * keysum - 1, the key cycling; the
// empty password keys every byte with password[0].
Bytes ByTheRule(const Bytes& data, const PassKey& key) {
    Bytes out(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        const std::uint8_t k = key.passlen > 0 ? key.password[i % std::size_t(key.passlen)] : key.password[0];
        out[i] = std::uint8_t(k - data[i] - 2 * key.keysum - 1);
    }
    return out;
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
    PassKey key{};
    std::memcpy(key.password, input + 2, keyLength);
    key.passlen = std::int32_t(keyLength);
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < keyLength; ++i) sum = std::uint8_t(sum + key.password[i]);
    key.keysum = sum;
    const std::uint8_t* rest = input + 2 + keyLength;
    const bool encode = rest[0] & 1;
    std::uint32_t seed;
    std::memcpy(&seed, rest + 1, sizeof seed);
    const Bytes data(rest + 5, input + size);

    Bytes whole = data;
    Coder coder;
    StartCoding(coder, key, encode);
    CodeBlock(coder, whole.data(), whole.size());
    Check(whole == ByTheRule(data, key));
    Check(InPieces(data, key, encode, seed) == whole);
    Check(InPieces(whole, key, !encode, seed ^ 0x9E3779B9u) == data);
    return 0;
}
