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

// 1 when the mode word asks for the encode order ("e"), else 0.
std::uint8_t ModeEncodes(const char* mode);

enum class PassForm {
    Dialog,  // "-": ask in the password dialog
    Text,    // "#" and the password
    File,    // "@" and the password file's path
    None,    // anything else: the empty password
};

PassForm PassWordForm(const char* passpath);
