// Unit tests link this in place of the progress window: every report the
// engine makes is kept for the test to read, and the test may have the user
// ask to stop at a chosen report.
#pragma once

#include <vector>

#include "core/progress.h"

struct ShownProgress {
    std::vector<CodingProgress> reports;
    int ends = 0;       // EndProgress calls
    int stopAt = -1;    // the report (counted from 0) that answers "stop", -1 for none
    bool stopAtEnd = false;  // EndProgress says the user asked to stop
};

ShownProgress& Progress();
