// Start-up on Windows: the C runtime calls WinMain itself; the words are cut
// from the process's command line here.
#include <windows.h>

#include "core/commandline.h"
#include "platform/win32/exact_words.h"

CommandWords ReadCommandWords(RunSettings& settings) {
    // Cut the line ourselves rather than take the C runtime's, whose rules
    // differ between runtimes: the words must be the same on every system.
    std::string typed[4];
    bool exact[4] = {};
    const int count = ReadTypedWords(typed, exact);
    const char* words[4];
    for (int i = 0; i < count; ++i) words[i] = typed[i].c_str();
    CommandWords stored = StoreWords(words, count, settings);
    RefuseInexactWords(stored, settings, exact);
    return stored;
}
