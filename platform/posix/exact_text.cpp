// Linux takes names and passwords as the bytes they are: nothing is
// converted on the way in, so everything is exact.
#include "platform/exact_text.h"

bool DlgItemTextIsExact(HWND, int, const char*) { return true; }

BOOL GetExactOpenFileName(OPENFILENAMEA* choice, bool* exact) {
    *exact = true;
    return GetOpenFileNameA(choice);
}
