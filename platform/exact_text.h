// Whether what the program was given is exactly what the user typed or
// chose. The program works in single-byte text: on Windows the ANSI code
// page, into which the system converts a character the code page lacks to a
// look-alike ("best fit", so that one file name becomes another) or to "?".
// These tell such text from the real thing, so that it can be refused; on
// Linux the bytes are taken as they come, and every text is exact.
#pragma once

#include "platform.h"

// text, as GetDlgItemTextA read it from control id of dialog: whether the
// control holds exactly that (or, past the buffer's end, more of the same).
bool DlgItemTextIsExact(HWND dialog, int id, const char* text);

// Cuts the text of control id of dialog after the letter that brings it to
// bytes in the program's code page (a letter takes one byte, two in the
// Asian code pages, up to four in UTF-8), with the caret at its end. The
// cut is made on the text as typed, never on its conversion: a letter the
// code page lacks stays itself, for the exactness check to refuse.
void KeepDlgItemTextWithin(HWND dialog, int id, std::size_t bytes);

// The file-open chooser, as GetOpenFileNameA; after a choice, *exact tells
// whether the name in the record's buffer is exactly the chosen one (a
// name the code page can't hold, or whose bytes don't fit the record, is
// not: the buffer is then empty).
BOOL GetExactOpenFileName(OPENFILENAMEA* choice, bool* exact);
