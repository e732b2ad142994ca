#include "ui/password_dialog.h"

#include <cstring>

#include "core/engine.h"
#include "core/messages.h"
#include "core/report.h"
#include "platform/exact_text.h"
#include "res/resource.h"

namespace {

INT_PTR CALLBACK PasswordDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemTextA(dialog, IDE_PASSWORD, "");
        return TRUE;
    case WM_COMMAND: {
        // The field takes no more than the key holds, so that what the user
        // sees there is the password: whatever goes past it, typed or
        // pasted, goes again at once.
        if (wParam == MAKEWPARAM(IDE_PASSWORD, EN_CHANGE)) {
            KeepDlgItemTextWithin(dialog, IDE_PASSWORD, kPasswordBytes);
            return TRUE;
        }
        // Only OK itself: Escape and the close box send IDCANCEL, and the
        // edit control's notifications carry a code in the upper half.
        if (wParam != IDOK) return FALSE;
        char typed[256];
        GetDlgItemTextA(dialog, IDE_PASSWORD, typed, sizeof typed);
        // A character the code page lacks would reach the key as a "?" or
        // a look-alike, and passwords that differ would give one key: the
        // user is told, and the dialog stays open for another password.
        if (!DlgItemTextIsExact(dialog, IDE_PASSWORD, typed)) {
            std::memset(typed, 0, sizeof typed);
            ShowError(kPasswordUnusable);
            return TRUE;
        }
        SetPasswordText(typed);
        std::memset(typed, 0, sizeof typed);
        runSettings.encode = IsDlgButtonChecked(dialog, IDB_ENCODE) == BST_CHECKED ? 1 : 0;
        EndDialog(dialog, 1);
        return TRUE;
    }
    }
    return FALSE;
}

}  // namespace

bool AskPassword(HINSTANCE instance) {
    const INT_PTR result =
        DialogBoxParamA(instance, MAKEINTRESOURCE(IDD_PASSWORD), nullptr, PasswordDlgProc, 0);
    // Coding on without the password the user meant to give would write a
    // file under the empty password; stop instead.
    if (result == -1 || result == 0) {
        ShowError(kPasswordNotAsked);
        return false;
    }
    return true;
}
