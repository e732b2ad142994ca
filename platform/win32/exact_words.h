// Which of the four words of the command tail, as orv's own rule cuts the
// ANSI command line, are exactly what the user typed: the wide command line,
// cut by the same rule, holds them as typed (exact_text.cpp).
#pragma once

void CheckCommandWords(bool (&exact)[4]);
