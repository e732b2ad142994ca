// The characters of a text in the ANSI code page, so that a cut never
// halves one: a byte each, two for a lead byte's in the Asian code pages, a
// whole sequence in UTF-8.
#pragma once

#include <cstddef>
#include <vector>

// Where each character of text's first length bytes ends, in order.
std::vector<std::size_t> CharacterEnds(const char* text, std::size_t length);
