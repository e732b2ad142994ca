// What coding a file must give, worked out from the rule alone and never
// from the engine's code, for every test, fuzz target, check and benchmark
// that needs the expected bytes:
//
//   the key    a "#" text's characters (255 at most); a password file's bytes
//              followed by 0xFF, 256 bytes at most (a file of 256 bytes or
//              more gives its first 256 and no 0xFF);
//   the sum    the key's bytes added modulo 256;
//   a byte     b at place i of the source becomes
//              c = key[i mod n] - b - 2 * sum - 1  (mod 256),
//              with the key byte 0 for the empty password.
//
// Header only, so that programs outside the test suite use it too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace model {

using Bytes = std::vector<std::uint8_t>;

inline Bytes TextKey(const std::string& text) {
    return Bytes(text.begin(), text.begin() + std::ptrdiff_t(std::min<std::size_t>(text.size(), 255)));
}

inline Bytes FileKey(const Bytes& content) {
    Bytes key(content.begin(), content.begin() + std::ptrdiff_t(std::min<std::size_t>(content.size(), 256)));
    if (content.size() < 256) key.push_back(0xFF);
    return key;
}

inline std::uint8_t KeySum(const Bytes& key) {
    unsigned sum = 0;
    for (std::uint8_t k : key) sum += k;
    return std::uint8_t(sum % 256);
}

inline std::uint8_t KeyByte(const Bytes& key, std::uint64_t place) {
    return key.empty() ? 0 : key[std::size_t(place % key.size())];
}

inline std::uint8_t CodedByte(std::uint8_t keyByte, std::uint8_t sum, std::uint8_t b) {
    return std::uint8_t((keyByte - b - 2 * sum - 1) & 0xFF);
}

// The coded form of data that stands at place offset of the source.
inline Bytes Coded(const Bytes& data, const Bytes& key, std::uint64_t offset = 0) {
    const std::uint8_t sum = KeySum(key);
    Bytes out(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) out[i] = CodedByte(KeyByte(key, offset + i), sum, data[i]);
    return out;
}

}  // namespace model
