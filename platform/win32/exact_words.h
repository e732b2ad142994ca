// The words of the command tail as orv's own rule cuts the wide command
// line, each in the ANSI code page, and which of them are exactly what the
// user typed (exact_text.cpp).
#pragma once

#include <string>

// Fills up to four words and their exact flags; returns how many there are.
int ReadTypedWords(std::string (&words)[4], bool (&exact)[4]);
