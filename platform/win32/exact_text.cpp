// Whether the ANSI text the program works with is exactly what the user
// typed or chose. The system keeps every text in UTF-16 and hands the ANSI
// forms a conversion into the code page that puts a look-alike ("best fit":
// an l with a stroke becomes a plain l, an ideographic blank a blank) or a
// "?" where the code page lacks a character. The program's file calls stay
// the ANSI ones; the few wide calls here only read the text as typed, which
// is then converted without any best fit: the command line's words are
// taken from that conversion, the other texts compared with it.
#include "platform/exact_text.h"
#include "platform/win32/characters.h"
#include "platform/win32/exact_words.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

#include "core/commandline.h"

namespace {

// text with each character beyond ASCII replaced by other.
std::string AsciiShape(const std::wstring& text, char other = 'x') {
    std::string shape(text.size(), other);
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] < 0x80) shape[i] = char(text[i]);
    return shape;
}

// text in the ANSI code page, false when a character of it has no exact
// equivalent there.
bool ToAnsiExactly(const wchar_t* text, int length, std::string& ansi) {
    ansi.clear();
    if (length == 0) return true;
    // UTF-8 as the code page holds every character, and takes neither the
    // flag nor the question whether the default character was used.
    const UINT codePage = GetACP();
    const bool utf8 = codePage == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* askDefault = utf8 ? nullptr : &usedDefault;
    const int size = WideCharToMultiByte(codePage, flags, text, length, nullptr, 0, nullptr, askDefault);
    if (size <= 0 || usedDefault) return false;
    ansi.resize(std::size_t(size));
    return WideCharToMultiByte(codePage, flags, text, length, &ansi[0], size, nullptr, askDefault) == size &&
           !usedDefault;
}

// The program's rule cuts words at blanks, tabs, the other ASCII white
// space and double quotes only. Cut on a copy of the wide line in which
// every other character is a letter, the words stand where they stand in
// the wide line itself.
int FindTypedWords(const std::wstring& line, WordSpan (&words)[4], std::size_t& tailStart) {
    const std::string shape = AsciiShape(line);
    const char* tail = CommandTail(shape.c_str());
    tailStart = std::size_t(tail - shape.c_str());
    return FindWords(tail, words);
}

}  // namespace

// The words are cut from the wide line, the program's own name too: in the
// ANSI line a character the code page lacks may have become a quote or a
// blank (a fullwidth quote, an ideographic blank) and moved where the name
// or a word ends. A word that converts exactly is the word; one that does
// not keeps only its ASCII characters, each other one a "?", which is no
// form of the password word and is refused wherever it would name a file
// or a key (RefuseInexactWords): a look-alike "#" or "@" is no "#" or "@".
int ReadTypedWords(std::string (&words)[4], bool (&exact)[4]) {
    const std::wstring line = GetCommandLineW();
    WordSpan spans[4];
    std::size_t tail = 0;
    const int count = FindTypedWords(line, spans, tail);
    for (int i = 0; i < count; ++i) {
        const std::wstring word = line.substr(tail + spans[i].start, spans[i].length);
        exact[i] = ToAnsiExactly(word.c_str(), int(word.size()), words[i]);
        if (!exact[i]) words[i] = AsciiShape(word, '?');
    }
    return count;
}

bool DlgItemTextIsExact(HWND dialog, int id, const char* text) {
    const HWND control = GetDlgItem(dialog, id);
    if (!control) return false;
    std::wstring typed(std::size_t(GetWindowTextLengthW(control)) + 1, L'\0');
    const int length = int(GetDlgItemTextW(dialog, id, &typed[0], int(typed.size())));
    std::string converted;
    // text may be the start of what was typed, cut at its buffer's end.
    const std::size_t textLength = std::strlen(text);
    return ToAnsiExactly(typed.c_str(), length, converted) && converted.size() >= textLength &&
           converted.compare(0, textLength, text) == 0;
}

std::vector<std::size_t> CharacterEnds(const char* text, std::size_t length) {
    std::vector<std::size_t> ends;
    const bool utf8 = GetACP() == CP_UTF8;
    // Walked from the start: a trail byte may look like a lead byte.
    for (std::size_t at = 0; at < length;) {
        std::size_t next = at + 1;
        if (utf8) {
            while (next < length && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
        } else if (IsDBCSLeadByte(BYTE(text[at])) && next < length) {
            ++next;
        }
        ends.push_back(next);
        at = next;
    }
    return ends;
}

void KeepDlgItemTextWithin(HWND dialog, int id, std::size_t bytes) {
    const HWND control = GetDlgItem(dialog, id);
    if (!control) return;
    std::wstring typed(std::size_t(GetWindowTextLengthW(control)) + 1, L'\0');
    const std::size_t length = GetDlgItemTextW(dialog, id, &typed[0], int(typed.size()));
    const UINT codePage = GetACP();
    // A letter the code page lacks counts as what the system would make of
    // it (UTF-8's U+FFFD for half a pair, another code page's default
    // character); the exactness check refuses it at OK either way.
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    std::size_t end = 0, held = 0;
    while (end < length && held < bytes) {
        const bool pair = IS_HIGH_SURROGATE(typed[end]) && end + 1 < length && IS_LOW_SURROGATE(typed[end + 1]);
        const int letter = pair ? 2 : 1;
        const int size = WideCharToMultiByte(codePage, flags, &typed[end], letter, nullptr, 0, nullptr, nullptr);
        held += std::size_t(std::max(size, 1));
        end += std::size_t(letter);
    }
    std::fill(typed.begin(), typed.end(), L'\0');
    if (end >= length) return;
    // What goes past is removed where it stands, so that what is kept is
    // never written back through the code page (that would put look-alikes
    // in the field for the check to take as typed). The field counts its
    // places in UTF-16 units; the replacement leaves the caret at the end.
    SendDlgItemMessageA(dialog, id, EM_SETSEL, WPARAM(end), LPARAM(length));
    SendDlgItemMessageA(dialog, id, EM_REPLACESEL, FALSE, LPARAM(""));
}

BOOL GetExactOpenFileName(OPENFILENAMEA* choice, bool* exact) {
    *exact = false;
    // The chooser itself in its wide form, the same record in wide text:
    // the ANSI form would hand over a best-fit look-alike of the name.
    std::wstring filter;
    if (choice->lpstrFilter) {
        const char* end = choice->lpstrFilter;
        while (*end != '\0') end += std::strlen(end) + 1;  // up to the empty name that ends the list
        const int length = int(end - choice->lpstrFilter) + 1;
        filter.resize(std::size_t(length));
        MultiByteToWideChar(CP_ACP, 0, choice->lpstrFilter, length, &filter[0], length);
    }
    std::wstring title;
    if (choice->lpstrTitle) {
        const int length = int(std::strlen(choice->lpstrTitle)) + 1;
        title.resize(std::size_t(length));
        MultiByteToWideChar(CP_ACP, 0, choice->lpstrTitle, length, &title[0], length);
    }
    std::wstring name(choice->nMaxFile, L'\0');
    if (choice->nMaxFile > 0 && choice->lpstrFile[0] != '\0')
        MultiByteToWideChar(CP_ACP, 0, choice->lpstrFile, -1, &name[0], int(name.size()));

    OPENFILENAMEW wide{};
    wide.lStructSize = choice->lStructSize;
    wide.hwndOwner = choice->hwndOwner;
    wide.hInstance = choice->hInstance;
    wide.lpstrFilter = choice->lpstrFilter ? filter.c_str() : nullptr;
    wide.nFilterIndex = choice->nFilterIndex;
    wide.lpstrFile = &name[0];
    wide.nMaxFile = choice->nMaxFile;
    wide.lpstrTitle = choice->lpstrTitle ? title.c_str() : nullptr;
    wide.Flags = choice->Flags;
    if (!GetOpenFileNameW(&wide)) return FALSE;

    // The name in the record's own buffer, as the ANSI form would leave it
    // when the code page holds it. A name the code page can't hold, or one
    // whose bytes there don't fit the record (a code page of two bytes a
    // character fills it before the wide chooser's characters run out),
    // leaves the buffer empty, naming no file: the user chose a file, which
    // can't be used; that is no Cancel.
    std::string converted;
    *exact = ToAnsiExactly(name.c_str(), int(std::wcslen(name.c_str())), converted) &&
             converted.size() < choice->nMaxFile;
    if (!*exact) converted.clear();
    if (converted.size() >= choice->nMaxFile) return FALSE;  // a record with no room at all
    std::memcpy(choice->lpstrFile, converted.c_str(), converted.size() + 1);
    return TRUE;
}
