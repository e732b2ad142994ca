// The program's entry: a run with words on the command line, or the
// interactive run without them. Every run ends here, with exit status 0 when
// the file was coded or the user chose to stop, and 1 after a failure was
// shown, so that scripts can tell the two apart.
#include <cstring>

#include "core/commandline.h"
#include "core/engine.h"
#include "core/report.h"
#include "platform.h"
#include "platform/exact_text.h"
#include "ui/interactive.h"
#include "ui/password_dialog.h"

namespace {

bool RunCommandLine(HINSTANCE instance, int words) {
    // A word that is not exactly what the user typed must not lead to some
    // other file that only looks like it (in the ANSI command line that
    // Windows hands over, each character the code page lacks has become a
    // look-alike or a "?": an l with a stroke a plain l). Such a path names
    // no file, and opening it fails with that file's own message where it
    // would have been opened, as for a path too long to hold.
    bool exact[4];
    for (int i = 0; i < 4; ++i) exact[i] = i >= words || CommandWordIsExact(i);
    if (!exact[1]) runSettings.filename[0] = '\0';
    if (!exact[2]) runSettings.filename2[0] = '\0';
    runSettings.encode = ModeEncodes(runSettings.mode);
    switch (PassWordForm(words, runSettings.passpath, exact[3])) {
    case PassForm::Dialog:
        if (!AskPassword(instance)) return false;
        break;
    case PassForm::Text:
        SetPasswordText(runSettings.passpath + 1);
        break;
    case PassForm::File:
        std::memmove(runSettings.passpath, runSettings.passpath + 1, std::strlen(runSettings.passpath));
        if (!exact[3]) runSettings.passpath[0] = '\0';
        if (!LoadPasswordFile(runSettings.passpath)) return false;
        break;
    case PassForm::None:
        break;
    case PassForm::Unknown:
        ShowError(kPassWordUnknown);
        return false;
    case PassForm::Unusable:
        ShowError(kPassWordUnusable);
        return false;
    }
    SumPassword();
    return CodeFile();
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // Cut the tail ourselves rather than take the C runtime's, whose rules
    // differ between runtimes: the words must be the same on every system.
    const char* tail = CommandTail(GetCommandLineA());
    const int words = ScanWords(tail, runSettings);
    const bool ok = words == 0 ? RunInteractive(instance) : RunCommandLine(instance, words);
    return ok ? 0 : 1;
}
