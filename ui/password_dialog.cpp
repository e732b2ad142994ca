#include "ui/password_dialog.h"

#include <cstring>

#include "core/engine.h"
#include "core/messages.h"
#include "core/report.h"
#include "platform/exact_text.h"
#include "res/resource.h"

namespace {

// The field holds the key's bytes but for what the letter that crosses the
// last of them adds: at most three more in any code page (UTF-8's four).
constexpr std::size_t kFieldBytes = kPasswordBytes + 3;

INT_PTR CALLBACK PasswordDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemTextA(dialog, IDE_PASSWORD, "");
        return TRUE;
    case WM_COMMAND: {
        // The field stops taking letters once it holds the key's bytes, so
        // that what the user sees there is the password: whatever goes past
        // them, typed or pasted, goes again at once.
        if (wParam == MAKEWPARAM(IDE_PASSWORD, EN_CHANGE)) {
            KeepDlgItemTextWithin(dialog, IDE_PASSWORD, kPasswordBytes);
            return TRUE;
        }
        // Only OK itself: Escape and the close box send IDCANCEL, and the
        // edit control's notifications carry a code in the upper half.
        if (wParam != IDOK) return FALSE;
        // All of it, the letter that crosses the key's last byte whole, which
        // the key then cuts as it cuts the "#" word.
        char typed[kFieldBytes + 1] = {};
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
