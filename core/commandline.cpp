#include "core/commandline.h"

#include <algorithm>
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
// Left out, the password is the empty one on purpose. A fourth word of no
// form (a password file's path without its "@", as the usage text's "path
// of file" suggests, or a quoted "#my secret" that keeps its quotes) would
// code with the empty password too, protecting nothing, and nobody would
// know: it is refused.
PassForm FormOf(const char* word, std::size_t length) {
    if (length == 1 && word[0] == '-') return PassForm::Dialog;
    if (length > 0 && word[0] == '#') return PassForm::Text;
    if (length > 0 && word[0] == '@') return PassForm::File;
    return PassForm::Unknown;
}

void StorePassword(RunSettings& settings, const char* word, std::size_t length) {
    switch (FormOf(word, length)) {
    case PassForm::Text: Store(settings.passpath, word + 1, std::min(length - 1, kPasswordBytes)); break;
    case PassForm::File: StorePath(settings.passpath, word + 1, length - 1); break;
    default: StoreCut(settings.passpath, word, length); break;
    }
}

void StoreWord(int index, RunSettings& settings, const char* word, std::size_t length) {
    switch (index) {
    case 0: StoreCut(settings.mode, word, length); break;
    case 1: StorePath(settings.filename, word, length); break;
    case 2: StorePath(settings.filename2, word, length); break;
    case 3: StorePassword(settings, word, length); break;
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
    return {count, count == 4 ? PasswordForm(words[3]) : PassForm::None};
}

int FindWords(const char* tail, WordSpan (&spans)[4]) {
    int count = 0;
    const char* p = SkipWhiteSpace(tail);
    while (count < 4 && *p != '\0') {
        const char* end = WordEnd(p);
        spans[count++] = {std::size_t(p - tail), std::size_t(end - p)};
        p = SkipWhiteSpace(end);
    }
    return count;
}

CommandWords ScanWords(const char* tail, RunSettings& settings) {
    WordSpan spans[4];
    CommandWords words{FindWords(tail, spans), PassForm::None};
    for (int i = 0; i < words.count; ++i) StoreWord(i, settings, tail + spans[i].start, spans[i].length);
    if (words.count == 4) words.passForm = FormOf(tail + spans[3].start, spans[3].length);
    return words;
}

void RefuseInexactWords(CommandWords& words, RunSettings& settings, const bool (&exact)[4]) {
    const bool sourceInexact = words.count > 1 && !exact[1];
    const bool targetInexact = words.count > 2 && !exact[2];
    if (sourceInexact) settings.filename[0] = '\0';
    if (targetInexact) settings.filename2[0] = '\0';
    // The run then fails at that file, with its message, and the password
    // word is not looked at: nothing is coded anyway (an empty path opens
    // nothing), so no dialog asks for a password that would not be used.
    if (words.count == 4 && (sourceInexact || targetInexact)) {
        words.passForm = PassForm::None;
        return;
    }
    if (words.count < 4 || exact[3]) return;
    switch (words.passForm) {
    case PassForm::Dialog: words.passForm = PassForm::Unknown; break;
    case PassForm::Text: words.passForm = PassForm::Unusable; break;
    case PassForm::File: settings.passpath[0] = '\0'; break;
    default: break;
    }
}

void RefuseShellTraps(CommandWords& words, int given) {
    if (given == 3 || given > 4) words.passForm = PassForm::Unknown;
}

bool ShowsWindows(const CommandWords& words) { return words.count == 0 || words.passForm == PassForm::Dialog; }

std::uint8_t ModeEncodes(const char* mode) { return mode[0] == 'e' ? 1 : 0; }

PassForm PasswordForm(const char* passpath) { return FormOf(passpath, std::strlen(passpath)); }
