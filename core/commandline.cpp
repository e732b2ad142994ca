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

void StorePassWord(RunSettings& settings, const char* word, std::size_t length) {
    // An "@" path that does not fit is refused, like any path: "@" alone
    // names no file. A "#" text keeps only 255 characters anyway.
    if (length >= sizeof settings.passpath && word[0] == '@')
        Store(settings.passpath, word, 1);
    else
        StoreCut(settings.passpath, word, length);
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

int FindWords(const char* tail, WordSpan (&words)[4]) {
    int count = 0;
    const char* p = SkipWhiteSpace(tail);
    while (count < 4 && *p != '\0') {
        const char* end = WordEnd(p);
        words[count++] = {std::size_t(p - tail), std::size_t(end - p)};
        p = SkipWhiteSpace(end);
    }
    return count;
}

int ScanWords(const char* tail, RunSettings& settings) {
    WordSpan words[4];
    const int count = FindWords(tail, words);
    for (int i = 0; i < count; ++i) {
        const char* word = tail + words[i].start;
        const std::size_t length = words[i].length;
        switch (i) {
        case 0: StoreCut(settings.mode, word, length); break;
        case 1: StorePath(settings.filename, word, length); break;
        case 2: StorePath(settings.filename2, word, length); break;
        case 3: StorePassWord(settings, word, length); break;
        }
    }
    return count;
}

std::uint8_t ModeEncodes(const char* mode) { return mode[0] == 'e' ? 1 : 0; }

const char kPassWordUnknown[] = "Password must be given as -, #text or @file";
const char kPassWordUnusable[] = "Password holds characters that cannot be used";

PassForm PassWordForm(int words, const char* passpath, bool exact) {
    // Three words are the empty password on purpose. A fourth word of no
    // form (a password file's path without its "@", as the usage text's
    // "path of file" suggests) would code with the empty password too, and
    // nobody would know: it is refused.
    if (words < 4) return PassForm::None;
    // A look-alike of "-" is not "-".
    if (std::strcmp(passpath, "-") == 0) return exact ? PassForm::Dialog : PassForm::Unknown;
    if (passpath[0] == '#') return exact ? PassForm::Text : PassForm::Unusable;
    // The caller sees to a path that is not exact: it names no file.
    if (passpath[0] == '@') return PassForm::File;
    return PassForm::Unknown;
}
