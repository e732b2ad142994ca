// Linux takes names and passwords as the bytes they are: nothing is
// converted on the way in, so everything is exact.
#include "platform/exact_text.h"

#include <algorithm>
#include <cstring>
#include <string>

bool DlgItemTextIsExact(HWND, int, const char*) { return true; }

void KeepDlgItemTextWithin(HWND dialog, int id, std::size_t bytes) {
    std::string text(bytes + 2, '\0');
    GetDlgItemTextA(dialog, id, &text[0], int(text.size()));
    if (std::strlen(text.c_str()) <= bytes) return;
    // A byte 10xxxxxx continues the character before it. The field puts
    // the caret at the end of a text it is given.
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    std::fill(text.begin() + std::ptrdiff_t(bytes), text.end(), '\0');
    SetDlgItemTextA(dialog, id, text.c_str());
    std::fill(text.begin(), text.end(), '\0');
}

BOOL GetExactOpenFileName(OPENFILENAMEA* choice, bool* exact) {
    *exact = true;
    return GetOpenFileNameA(choice);
}
