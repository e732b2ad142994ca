#include "core/commandline.h"

#include <cstring>

namespace {

// The C locale's white space, spelt out so that no locale changes the words.
bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

const char* SkipWhiteSpace(const char* p) {
    while (IsWhiteSpace(*p)) ++p;
    return p;
}

const char* WordEnd(const char* p) {
    while (*p != '\0' && !IsWhiteSpace(*p)) ++p;
    return p;
}

void Store(char* field, const char* word, std::size_t length) {
    std::memcpy(field, word, length);
    field[length] = '\0';
}

template <std::size_t N>
void StoreCut(char (&field)[N], const char* word, std::size_t length) {
    Store(field, word, length < N ? length : N - 1);
}

template <std::size_t N>
void StorePath(char (&field)[N], const char* word, std::size_t length) {
    Store(field, word, length < N ? length : 0);
}

// The form of a word of length characters, which need not end in a zero.
PassForm FormOf(const char* word, std::size_t length) {
    if (length == 1 && word[0] == '-') return PassForm::Dialog;
    if (length > 0 && word[0] == '#') return PassForm::Text;
    if (length > 0 && word[0] == '@') return PassForm::File;
    return PassForm::None;
}

void StorePassWord(RunSettings& settings, const char* word, std::size_t length) {
    switch (FormOf(word, length)) {
    case PassForm::Text: Store(settings.passpath, word + 1, length - 1 < 255 ? length - 1 : 255); break;
    case PassForm::File: StorePath(settings.passpath, word + 1, length - 1); break;
    default: StoreCut(settings.passpath, word, length); break;
    }
}

void StoreWord(int index, RunSettings& settings, const char* word, std::size_t length) {
    switch (index) {
    case 0: StoreCut(settings.mode, word, length); break;
    case 1: StorePath(settings.filename, word, length); break;
    case 2: StorePath(settings.filename2, word, length); break;
    case 3: StorePassWord(settings, word, length); break;
    }
}

}  // namespace

const char* CommandTail(const char* commandLine) {
    const char* p = commandLine;
    while (IsBlankOrTab(*p)) ++p;
    if (*p == '"') {
        ++p;
        while (*p != '\0' && *p != '"' && *p != '\t') ++p;
    } else {
        while (*p != '\0' && !IsBlankOrTab(*p)) ++p;
    }
    if (*p == '"') ++p;
    while (IsBlankOrTab(*p)) ++p;
    return p;
}

CommandWords StoreWords(const char* const* words, int count, RunSettings& settings) {
    if (count > 4) count = 4;
    for (int i = 0; i < count; ++i) StoreWord(i, settings, words[i], std::strlen(words[i]));
    return {count, count == 4 ? PassWordForm(words[3]) : PassForm::None};
}

CommandWords ScanWords(const char* tail, RunSettings& settings) {
    CommandWords words{0, PassForm::None};
    const char* p = SkipWhiteSpace(tail);
    while (words.count < 4 && *p != '\0') {
        const char* end = WordEnd(p);
        const std::size_t length = std::size_t(end - p);
        if (words.count == 3) words.passForm = FormOf(p, length);
        StoreWord(words.count, settings, p, length);
        ++words.count;
        p = SkipWhiteSpace(end);
    }
    return words;
}

std::uint8_t ModeEncodes(const char* mode) { return mode[0] == 'e' ? 1 : 0; }

PassForm PassWordForm(const char* passpath) { return FormOf(passpath, std::strlen(passpath)); }
