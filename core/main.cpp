// The program's entry: a run with words on the command line, or the
// interactive run without them. Every run ends here, with exit status 0 when
// the file was coded or the user chose to stop, and 1 after a failure was
// shown, so that scripts can tell the two apart.
#include <cstring>

#include "core/commandline.h"
#include "core/engine.h"
#include "platform.h"
#include "ui/interactive.h"
#include "ui/password_dialog.h"

namespace {

bool RunCommandLine(HINSTANCE instance) {
    runSettings.encode = ModeEncodes(runSettings.mode);
    const PassForm form = PassWordForm(runSettings.passpath);
    switch (form) {
    case PassForm::Dialog:
        if (!AskPassword(instance)) return false;
        break;
    case PassForm::Text:
        SetPasswordText(runSettings.passpath + 1);
        break;
    case PassForm::File:
        std::memmove(runSettings.passpath, runSettings.passpath + 1, std::strlen(runSettings.passpath));
        if (!LoadPasswordFile(runSettings.passpath)) return false;
        break;
    case PassForm::None:
        break;
    }
    SumPassword();
    // Only a run that has shown the user a window shows how far it is; the
    // other forms stay as silent as any command-line tool.
    return CodeFile(form == PassForm::Dialog);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // Cut the tail ourselves rather than take the C runtime's, whose rules
    // differ between runtimes: the words must be the same on every system.
    const char* tail = CommandTail(GetCommandLineA());
    const bool ok = ScanWords(tail, runSettings) == 0 ? RunInteractive(instance) : RunCommandLine(instance);
    return ok ? 0 : 1;
}
