/*
 * Builds the expected side of test comparisons: byte data, and texts read from the golden folder.
 * FileErrorLine goes through Message to the table that Messages parses out of a golden file, and a
 * missing file, name or tab throws.
 */
#include "tests/expected.h"

#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes RandomBytes(std::size_t size, unsigned seed) {
    // A fixed seed gives the same bytes on each run; the low eight bits of each number are kept.
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes) b = std::uint8_t(random());
    return bytes;
}

// The fixed texts are kept once, as files in tests/golden/.
std::string Golden(const std::string& name) {
    // Binary mode keeps line ends exactly as stored.
    std::ifstream in(std::string(ORV_GOLDEN_DIR) + "/" + name, std::ios::binary);
    if (!in) throw std::runtime_error("no golden file " + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::map<std::string, std::string> Messages() {
    std::istringstream lines(Golden("messages.tsv"));
    std::map<std::string, std::string> messages;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) throw std::runtime_error("messages.tsv: no tab in " + line);
        // The first tab splits; later tabs stay in the text, and a repeated name takes the last
        // text.
        messages[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return messages;
}

std::string Message(const std::string& name) {
    // Parsed once, on the first call.
    static const std::map<std::string, std::string> messages = Messages();
    const auto found = messages.find(name);
    if (found == messages.end()) throw std::runtime_error("no message named " + name + " in messages.tsv");
    return found->second;
}

std::string FileErrorLine(const std::string& name, const std::string& path, int reason) {
    return "Error: " + Message(name) + ": " + path + (reason ? std::string(": ") + std::strerror(reason) : "") + "\n";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final line end adds no empty line: "a\n\nb\n" gives "a", "" and "b".
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
