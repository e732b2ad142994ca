// Any bytes as the whole process command line (up to the first zero byte,
// where a command line ends): the tail cut and the four-word scan never
// write beyond a field, leave alone every field that gets no word, and give
// what a plain model of the rules gives; the words' places agree with it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/commandline.h"

namespace {

constexpr unsigned char kUntouched = 0x5A;

// The settings between guard bytes: a write past any field shows in the
// guards or in a neighbour's untouched bytes.
struct Guarded {
    unsigned char before[64];
    RunSettings settings;
    unsigned char after[64];
};

void Check(bool ok) {
    if (!ok) std::abort();
}

// The tail, as the rule says it in words: skip blanks and tabs; a name that
// opens with a double quote runs to the next double quote or tab, any other
// to the next blank or tab; a double quote where it stops is skipped, and so
// are the blanks and tabs after it.
std::size_t ModelTailStart(const std::string& line) {
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos) return line.size();
    const bool quoted = line[at] == '"';
    const std::size_t stop = quoted ? line.find_first_of("\"\t", at + 1) : line.find_first_of(" \t", at);
    if (stop == std::string::npos) return line.size();
    at = stop + (line[stop] == '"' ? 1 : 0);
    at = line.find_first_not_of(" \t", at);
    return at == std::string::npos ? line.size() : at;
}

std::vector<std::string> ModelWords(const std::string& tail) {
    const char* space = " \t\n\r\v\f";
    std::vector<std::string> words;
    std::size_t at = tail.find_first_not_of(space);
    while (at != std::string::npos && words.size() < 4) {
        const std::size_t end = std::min(tail.find_first_of(space, at), tail.size());
        words.push_back(tail.substr(at, end - at));
        at = tail.find_first_not_of(space, end);
    }
    return words;
}

// What each field must hold: the mode keeps 4 characters, a path that does
// not fit is left empty; the password field holds the text after a "#" cut
// to 255, the path after an "@" (empty when it does not fit), or any other
// word cut to 1023.
std::string ModelField(int index, const std::string& word) {
    switch (index) {
    case 0: return word.substr(0, 4);
    case 1:
    case 2: return word.size() <= 1023 ? word : std::string();
    default:
        if (word[0] == '#') return word.substr(1, 255);
        if (word[0] == '@') return word.size() - 1 <= 1023 ? word.substr(1) : std::string();
        return word.substr(0, 1023);
    }
}

PassForm ModelForm(const std::vector<std::string>& words) {
    if (words.size() < 4) return PassForm::None;
    const std::string& word = words[3];
    if (word == "-") return PassForm::Dialog;
    if (word[0] == '#') return PassForm::Text;
    if (word[0] == '@') return PassForm::File;
    return PassForm::Unknown;
}

// The field holds text and its zero, and every byte after them is untouched.
void CheckField(const char* field, std::size_t size, const std::string& text) {
    Check(text.size() < size);
    Check(std::memcmp(field, text.data(), text.size()) == 0 && field[text.size()] == '\0');
    for (std::size_t i = text.size() + 1; i < size; ++i) Check((unsigned char)field[i] == kUntouched);
}

void CheckUntouched(const void* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) Check(static_cast<const unsigned char*>(bytes)[i] == kUntouched);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    const char* tail = CommandTail(line.c_str());
    Check(tail >= line.c_str() && tail <= line.c_str() + line.size());
    Check(std::size_t(tail - line.c_str()) == ModelTailStart(line));

    Guarded guarded;
    std::memset(&guarded, kUntouched, sizeof guarded);
    const CommandWords scanned = ScanWords(tail, guarded.settings);
    const int count = scanned.count;
    const std::vector<std::string> words = ModelWords(tail);
    Check(count == int(words.size()));
    Check(scanned.passForm == ModelForm(words));

    char* const fields[] = {guarded.settings.mode, guarded.settings.filename, guarded.settings.filename2,
                            guarded.settings.passpath};
    const std::size_t sizes[] = {sizeof guarded.settings.mode, sizeof guarded.settings.filename,
                                 sizeof guarded.settings.filename2, sizeof guarded.settings.passpath};
    for (int i = 0; i < 4; ++i) {
        if (i < count)
            CheckField(fields[i], sizes[i], ModelField(i, words[std::size_t(i)]));
        else
            CheckUntouched(fields[i], sizes[i]);
    }
    // The words whole, where they stand: what the Windows build compares
    // with the command line as typed.
    WordSpan spans[4];
    Check(FindWords(tail, spans) == count);
    for (int i = 0; i < count; ++i)
        Check(std::string(tail + spans[i].start, spans[i].length) == words[std::size_t(i)]);
    Check(guarded.settings.encode == kUntouched);
    CheckUntouched(guarded.before, sizeof guarded.before);
    CheckUntouched(guarded.after, sizeof guarded.after);
    return 0;
}
