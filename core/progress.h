// How a long run shows how far it is, where a person is watching. Declared
// here, defined by the program's window side (ui/progress.cpp on Windows,
// the layer's own line or window on Linux), so that the engine knows
// nothing of windows: it only says, now and then between blocks, how far
// it is, and learns whether to go on.
#pragma once

// The engine asks at most this often, so that a window can follow the run
// and answer its buttons without the asking costing the coding anything.
constexpr long long kProgressIntervalMs = 50;

// A run that ends sooner shows no progress: a window or a line that came
// and went within the second would only flicker past the user.
constexpr long long kProgressShownAfterMs = 1000;

struct CodingProgress {
    long long done;       // bytes coded so far
    long long total;      // the source's length when it is a regular file, else -1
    long long elapsedMs;  // since coding began
};

// Called by a watched CodeFile between blocks. Returns false when the user
// has asked to stop; the engine then stops after the block it has written.
bool ReportProgress(const CodingProgress& progress);

// Called once when a watched CodeFile stops coding, however it stops, after
// at least one ReportProgress: whatever the reports showed goes away. True
// when the user asked to stop, by a request not answered yet too (made
// while the engine waited for its source, which then ended): the engine
// then ends the run as stopped, even though every byte was coded.
bool EndProgress();
