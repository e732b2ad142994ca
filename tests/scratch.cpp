/*
 * Gives a test whole-file reads and writes by name inside one folder, made under the system's
 * temporary directory. Failing to make, write or read throws; errors during cleanup are dropped.
 */
#include "tests/scratch.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

Scratch::Scratch() {
    std::random_device entropy;
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = base / ("orv-test-" + std::to_string(entropy()));
        // False means the name is already taken, so another number is drawn; other failures throw.
        if (fs::create_directory(candidate)) {
            dir_ = candidate;
            return;
        }
    }
    throw std::runtime_error("no scratch folder");
}

Scratch::~Scratch() {
    std::error_code ignored;
    // Without owner rights, which a test may have taken away, the folder could not be emptied.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
}

std::string Scratch::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open is caught here too, as the stream stays failed.
    if (!out.flush()) throw std::runtime_error("can't write " + Path(name));
    return Path(name);
}

std::string Scratch::Write(const std::string& name, const std::string& text) const {
    return Write(name, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> Scratch::Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    if (!in) throw std::runtime_error("can't read " + Path(name));
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Scratch::Exists(const std::string& name) const {
    std::error_code ignored;
    // The link itself is examined, so a dangling one counts as existing.
    return fs::exists(fs::symlink_status(Path(name), ignored));
}
