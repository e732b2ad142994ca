#include "tests/expected.h"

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

// The fixed texts are kept once, as files in tests/golden/.
std::string Golden(const std::string& name) {
    std::ifstream in(std::string(ORV_GOLDEN_DIR) + "/" + name, std::ios::binary);
    if (!in) throw std::runtime_error("no golden file " + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
