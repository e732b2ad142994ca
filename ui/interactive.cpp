#include "ui/interactive.h"

#include "core/engine.h"
#include "core/messages.h"
#include "core/report.h"
#include "platform/box_within_screen.h"
#include "platform/exact_text.h"
#include "res/contact.h"
#include "ui/password_dialog.h"

namespace {

const char kUsageCaption[] = "ORV - TALVEN(IK) CODING ENGINE";
const char kUsage[] =
    "This is Talven Coding Engine, programmed by TALVENIK in Y2K!\n"
    "Parameters:\n"
    " orv e/d filename filename2 passpath\n"
    " e/d if you want to encrypt file, write here e, if you want to decrypt, write d\n"
    " filename  - path of file, that you want to encrypt(decrypt)\n"
    " filename2 - path of file, where will be encrypted file\n"
    " passpath  - path of file, that contains password or \n"
    "           - if you want to set password from keyboard\n"
    "           # and then password\n"
    "\n"
    "\n"
    "Warning! Use of this program is at your own risk. There is no decrypting system, that can "
    "decode ORV encoded files without password. If yes, it will nevertheless take very much time "
    "to decode it!!! All this attemps are not needed, because yeu will probably never see, what is "
    "in the encoded file without password\n"
    "\n"
    "\n"
    " \n"
    "e-mail: " ORV_CONTACT_EMAIL " \n"
    "www: " ORV_CONTACT_WWW "\n"
    "\n"
    "\n"
    "Now you must select some files or press STORNO button in the open file dialog box if you want to end...";

const char kQuestionCaption[] = "Question:";
const char kQuestion[] =
    "Do you have some file with password? Press cancel to abort file encoding! This is last chance to stop it";

const DWORD kSourceFlags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
const DWORD kTargetFlags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;

// One chooser record serves all three choices; each call changes only the
// title, the flags and the field to fill.
OPENFILENAMEA chooser;

void SetUpChooser(HINSTANCE instance) {
    chooser.lStructSize = OPENFILENAME_SIZE_VERSION_400;
    chooser.hwndOwner = nullptr;
    chooser.hInstance = instance;
    chooser.lpstrFilter = "All files(*.*)\0*.*\0";  // the literal's own zero ends the list
    chooser.nMaxFile = sizeof runSettings.filename;
}

// True when a name was chosen; else the run ends, and ended tells how: true
// after Cancel, the user's choice, false after a failure was shown or when
// the chooser could not be shown at all (no terminal and no display, a
// window library that can't be loaded): the user never chose to stop, and
// a script that started the run must not take it for success. A name the
// code page can't hold exactly would reach the file calls as a look-alike,
// which may name another, existing file: it is refused with the message for
// that file's not opening.
bool ChooseFile(const char* title, char* field, DWORD flags, const char* refusal, bool& ended) {
    chooser.lpstrTitle = title;
    chooser.lpstrFile = field;
    chooser.Flags = flags;
    bool exact = true;
    if (GetExactOpenFileName(&chooser, &exact) == 0) {
        ended = CommDlgExtendedError() == 0;
        return false;
    }
    if (!exact) {
        ShowError(refusal);
        ended = false;
        return false;
    }
    return true;
}

}  // namespace

bool RunInteractive(HINSTANCE instance) {
    // A box that can't be shown answers nothing; whatever comes next could
    // not be shown either.
    if (MessageBoxWithinScreen(nullptr, kUsage, kUsageCaption, MB_ICONINFORMATION) == 0) return false;
    SetUpChooser(instance);
    bool ended = true;
    if (!ChooseFile("Open source file", runSettings.filename, kSourceFlags, kSourceNotOpen, ended)) return ended;
    if (!ChooseFile("Open target file", runSettings.filename2, kTargetFlags, kTargetNotOpen, ended)) return ended;
    switch (MessageBoxWithinScreen(nullptr, kQuestion, kQuestionCaption, MB_YESNOCANCEL)) {
    case IDYES:
        if (!ChooseFile("Open password file", runSettings.passpath, kTargetFlags, kPasswordNotOpen, ended))
            return ended;
        if (!LoadPasswordFile(runSettings.passpath)) return false;
        break;
    case IDNO:
        if (!AskPassword(instance)) return false;
        break;
    case IDCANCEL:
        return true;
    default:  // no answer: the question could not be asked
        return false;
    }
    SumPassword();
    return CodeFile(true);  // the user is watching: a long run shows how far it is
}
