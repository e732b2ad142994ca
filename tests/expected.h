// What the tests expect, written down independently of the program's code:
// the coding rule and the keys it is given (tests/model.h), and the
// program's own texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/model.h"

using model::Bytes;
using model::Coded;
using model::FileKey;

Bytes ToBytes(const std::string& s);
Bytes RandomBytes(std::size_t size, unsigned seed);

// The usage box's text and the question's, as the user reads them.
extern const char kUsage[];
extern const char kQuestion[];
