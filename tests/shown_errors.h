// Unit tests link this in place of the error box: what would have been
// shown is kept for the test to read.
#pragma once

#include <string>
#include <vector>

std::vector<std::string>& ShownErrors();
