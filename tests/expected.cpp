#include "tests/expected.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes) b = std::uint8_t(random());
    return bytes;
}

Bytes Coded(const Bytes& data, const Bytes& key) {
    std::uint8_t sum = 0;
    for (std::uint8_t k : key) sum = std::uint8_t(sum + k);
    Bytes out(data.size());
    for (std::size_t i = 0; i < data.size(); ++i)
        out[i] = std::uint8_t((key.empty() ? 0 : key[i % key.size()]) - data[i] - 2 * sum - 1);
    return out;
}

Bytes FileKey(const Bytes& content) {
    Bytes key(content.begin(), content.begin() + std::min<std::size_t>(content.size(), 256));
    if (content.size() < 256) key.push_back(0xFF);
    return key;
}

// The fixed texts are kept once, as files in tests/golden/.
std::string Golden(const std::string& name) {
    std::ifstream in(std::string(ORV_GOLDEN_DIR) + "/" + name, std::ios::binary);
    if (!in) throw std::runtime_error("no golden file " + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
