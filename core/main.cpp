// The program's entry: a run with words on the command line, or the
// interactive run without them. Every run ends here, with exit status 0 when
// the file was coded or the user chose to stop, and 1 after a failure was
// shown, so that scripts can tell the two apart.
#include "core/commandline.h"
#include "core/engine.h"
#include "core/messages.h"
#include "core/report.h"
#include "platform.h"
#include "ui/interactive.h"
#include "ui/password_dialog.h"

namespace {

bool RunCommandLine(HINSTANCE instance, PassForm passForm) {
    runSettings.encode = ModeEncodes(runSettings.mode);
    switch (passForm) {
    case PassForm::Dialog:
        if (!AskPassword(instance)) return false;
        break;
    case PassForm::Text:
        SetPasswordText(runSettings.passpath);
        break;
    case PassForm::File:
        if (!LoadPasswordFile(runSettings.passpath)) return false;
        break;
    case PassForm::None:
        break;
    case PassForm::Unknown:
        ShowError(kPasswordUnknown);
        return false;
    case PassForm::Unusable:
        ShowError(kPasswordUnusable);
        return false;
    }
    SumPassword();
    // Only a run that has shown the user a window shows how far it is; the
    // other forms stay as silent as any command-line tool.
    return CodeFile(passForm == PassForm::Dialog);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // The words come from the start-up code, not from the tail handed in:
    // where they come from is the one thing the systems do differently.
    const CommandWords words = ReadCommandWords(runSettings);
    const bool ok = words.count == 0 ? RunInteractive(instance) : RunCommandLine(instance, words.passForm);
    return ok ? 0 : 1;
}
