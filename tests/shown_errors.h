// Unit tests link this in place of the error box: what would have been
// shown is kept for the test to read.
#pragma once

#include <string>
#include <vector>

std::vector<std::string>& ShownErrors();

// Of each error shown at a file (ShowFileError), in order: that file as
// given and the reason the file services gave (its text is in ShownErrors).
struct ShownFile {
    std::string path;
    int reason;
    bool operator==(const ShownFile& other) const { return path == other.path && reason == other.reason; }
};
std::vector<ShownFile>& ShownFiles();
