// The Windows program's progress window of a long run that the user
// watches (the Linux layer shows its own): made once the coding has taken a
// second, brought up to date and given its messages whenever the engine
// reports, and gone when the coding ends. Its Cancel button, Enter, Escape
// and its close box ask the engine to stop.
#include <string>

#include "core/amount.h"
#include "core/engine.h"
#include "core/progress.h"
#include "platform.h"
#include "platform/win32/names.h"
#include "res/resource.h"

namespace {

const int kBarSteps = 1000;

HWND window = nullptr;
bool cannotShow = false;  // the window could not be made: code on without it
bool stopAsked = false;
std::string doneShown;
int barShown = -1;

INT_PTR CALLBACK ProgressDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemNameText(dialog, IDT_PROGRESS_SOURCE, runSettings.filename);
        SetDlgItemNameText(dialog, IDT_PROGRESS_TARGET, runSettings.filename2);
        SendDlgItemMessageA(dialog, IDP_PROGRESS_BAR, PBM_SETRANGE32, 0, kBarSteps);
        return TRUE;
    case WM_COMMAND:
        // The button, Enter (it is the default button), Escape, the close
        // box and a WM_CLOSE from another program all arrive as IDCANCEL.
        if (LOWORD(wParam) != IDCANCEL) return FALSE;
        stopAsked = true;
        return TRUE;
    }
    return FALSE;
}

bool Show() {
    // The progress bar is a common control, registered by its library.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    window = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCE(IDD_PROGRESS), nullptr, ProgressDlgProc, 0);
    return window != nullptr;
}

void Update(const CodingProgress& progress) {
    // A pipe or a device has no length to measure against: only what has
    // been coded so far is known, and the bar stays empty.
    const std::string done = CodedAmountAndShare(progress.done, progress.total);
    if (done != doneShown) {
        doneShown = done;
        SetDlgItemTextA(window, IDT_PROGRESS_DONE, done.c_str());
    }
    if (progress.total <= 0) return;
    const int bar = int(double(progress.done) * kBarSteps / double(progress.total));
    if (bar != barShown) {
        barShown = bar;
        SendDlgItemMessageA(window, IDP_PROGRESS_BAR, PBM_SETPOS, WPARAM(bar), 0);
    }
}

void Pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (!IsDialogMessageA(window, &message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
}

}  // namespace

bool ReportProgress(const CodingProgress& progress) {
    if (!window) {
        if (cannotShow || progress.elapsedMs < kProgressShownAfterMs) return true;
        if (!Show()) {
            // Stopping a run the user wants because a window failed would
            // be worse than coding on without it.
            cannotShow = true;
            return true;
        }
    }
    Update(progress);
    Pump();
    return !stopAsked;
}

bool EndProgress() {
    if (window) {
        // What the user did while the engine waited for a block (Cancel
        // pressed while a pipe stalled, say) is still queued: answered now.
        Pump();
        DestroyWindow(window);
    }
    window = nullptr;
    return stopAsked;
}
