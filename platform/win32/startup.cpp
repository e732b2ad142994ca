// Start-up on Windows: the C runtime calls WinMain itself; the words are cut
// from the process's command line here.
#include <windows.h>

#include "core/commandline.h"
#include "platform/win32/exact_words.h"

CommandWords ReadCommandWords(RunSettings& settings) {
    // Cut the tail ourselves rather than take the C runtime's, whose rules
    // differ between runtimes: the words must be the same on every system.
    CommandWords words = ScanWords(CommandTail(GetCommandLineA()), settings);
    bool exact[4];
    CheckCommandWords(exact);
    RefuseInexactWords(words, settings, exact);
    return words;
}
