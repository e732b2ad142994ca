// What the tests expect, written down independently of the program's code:
// the coding rule and the keys it is given (tests/model.h), and the
// program's own texts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/model.h"

using model::Bytes;
using model::Coded;
using model::FileKey;

Bytes ToBytes(const std::string& s);
Bytes RandomBytes(std::size_t size, unsigned seed);

// A fixed text of the program's, as the user reads it, from tests/golden/:
// "usage.txt" (the usage box), "question.txt" (the question box),
// "help.txt" (what the Linux program's --help writes).
std::string Golden(const std::string& name);

// A text's lines, without their line ends.
std::vector<std::string> Lines(const std::string& text);

// The program's error messages from tests/golden/messages.tsv, name to text.
// Tests name a message by its name ("source-not-open"), so that a rewording
// is one edit in the program and one in that file.
std::map<std::string, std::string> Messages();
// One of them as the user reads it; throws for a name the file lacks.
std::string Message(const std::string& name);

// The line the Linux program writes on standard error for the message name
// at the file path (as given), with the system's reason (an errno, 0 for
// none) as strerror says it here: "Error: TEXT: PATH: REASON\n".
std::string FileErrorLine(const std::string& name, const std::string& path, int reason);
