// The command-line rules: cutting the program's name off the command line,
// the four words, the mode letter and the forms of the password word.
#pragma once

#include "core/engine.h"

// The command line less the program's own name and the blanks after it.
const char* CommandTail(const char* commandLine);

// Scans up to four words (runs of anything but white space) into mode,
// filename, filename2 and passpath, and returns how many there were. Fields
// that get no word stay as they are. A word longer than its field is never
// written beyond it: the mode keeps its first 4 characters, a path that does
// not fit is left empty so that opening it fails with its own message
// instead of opening some other, shorter name; a password text is cut.
int ScanWords(const char* tail, RunSettings& settings);

// Where ScanWords finds its words in tail, whole, for checks that need them
// as the line holds them: up to four, and how many there were.
struct WordSpan {
    std::size_t start;
    std::size_t length;
};
int FindWords(const char* tail, WordSpan (&words)[4]);

// 1 when the mode word asks for the encode order ("e"), else 0.
std::uint8_t ModeEncodes(const char* mode);

enum class PassForm {
    Dialog,    // "-": ask in the password dialog
    Text,      // "#" and the password
    File,      // "@" and the password file's path
    None,      // no fourth word: the empty password
    Unknown,   // a fourth word of none of these forms: refused
    Unusable,  // a "#" password that is not what the user typed: refused
};

// The form of the password word. words is how many words the tail held, so
// that a fourth word that is empty (as a Linux argument can be) is told from
// none; exact is false when the fourth word is not exactly what the user
// typed (a character the system's code page lacks was replaced).
PassForm PassWordForm(int words, const char* passpath, bool exact);

// The messages for a password word that is refused.
extern const char kPassWordUnknown[];
extern const char kPassWordUnusable[];
