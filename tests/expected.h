// What the tests expect, written down independently of the program's code:
// the coding rule, the keys it is given, and the program's own texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(const std::string& s);
Bytes RandomBytes(std::size_t size, unsigned seed);

// A file coded with key: c = key[i mod n] - b - 2 * sum - 1, with the key
// byte 0 for the empty password.
Bytes Coded(const Bytes& data, const Bytes& key);

// The key a password file gives: its first 256 bytes, and 0xFF after a
// shorter one.
Bytes FileKey(const Bytes& content);

// A fixed text of the program's, as the user reads it, from tests/golden/:
// "usage.txt" (the usage box), "question.txt" (the question box),
// "help.txt" (what the Linux program's --help writes).
std::string Golden(const std::string& name);
