// The progress window of a long run that the user watches: made once the
// coding has taken a second, brought up to date and given its messages
// whenever the engine reports, and gone when the coding ends. Its Cancel
// button, Escape and its close box ask the engine to stop.
#include <string>
#include <vector>

#include "core/amount.h"
#include "core/engine.h"
#include "core/progress.h"
#include "platform.h"
#include "platform/win32/characters.h"
#include "res/resource.h"

namespace {

// A run that ends sooner looks just as it did before there was a window.
const long long kShowAfterMs = 1000;
const int kBarSteps = 1000;

HWND window = nullptr;
bool cannotShow = false;  // the window could not be made: code on without it
bool stopAsked = false;
std::string doneShown;
int barShown = -1;

// How a name that does not fit its control is cut: the system's own cut
// (SS_PATHELLIPSIS) keeps the last part of a path whole, and where that
// part alone does not fit, cuts its end off, extension and all, and may
// clip the last letter it draws. So the name is cut here to what the
// control's font draws within its width, in the middle, the start of the
// path kept: with its whole last part where that fits, else with as much
// of its end as of its start, so that the file's extension stays.
class NameFitter {
public:
    NameFitter(HWND control, HFONT font) : control_(control), dc_(GetDC(control)) {
        RECT client{};
        if (dc_ && GetClientRect(control, &client)) room_ = client.right - client.left;
        if (dc_ && font) old_ = SelectObject(dc_, font);
    }
    ~NameFitter() {
        if (old_) SelectObject(dc_, old_);
        if (dc_) ReleaseDC(control_, dc_);
    }
    NameFitter(const NameFitter&) = delete;
    NameFitter& operator=(const NameFitter&) = delete;

    // name as it fits; name itself where it can't be measured.
    std::string Fitted(const std::string& name) const {
        if (!old_ || room_ <= 0 || Fits(name)) return name;
        const std::vector<std::size_t> ends = CharacterEnds(name.c_str(), name.size());
        const std::size_t count = ends.size();
        auto start = [&](std::size_t characters) { return characters ? ends[characters - 1] : 0; };
        // The last part begins after the last separator (a whole character:
        // in the Asian code pages a trail byte may be a backslash).
        std::size_t last = 0;
        for (std::size_t i = 0; i < count; ++i)
            if (ends[i] - start(i) == 1 && (name[start(i)] == '\\' || name[start(i)] == '/')) last = i;
        for (std::size_t front = last; front-- > 1;) {
            const std::string cut = name.substr(0, start(front)) + "..." + name.substr(start(last));
            if (Fits(cut)) return cut;
        }
        for (std::size_t kept = count - 1; kept > 1; --kept) {
            const std::size_t front = kept / 2, back = kept - front;
            const std::string cut = name.substr(0, start(front)) + "..." + name.substr(start(count - back));
            if (Fits(cut)) return cut;
        }
        return "...";
    }

private:
    bool Fits(const std::string& text) const {
        SIZE size{};
        return GetTextExtentPoint32A(dc_, text.c_str(), int(text.size()), &size) && size.cx <= room_;
    }
    HWND control_;
    HDC dc_;
    HGDIOBJ old_ = nullptr;
    int room_ = 0;
};

void ShowName(HWND dialog, int id, const char* name) {
    const HWND control = GetDlgItem(dialog, id);
    const HFONT font = reinterpret_cast<HFONT>(SendDlgItemMessageA(dialog, id, WM_GETFONT, 0, 0));
    const NameFitter fitter(control, font);
    SetDlgItemTextA(dialog, id, fitter.Fitted(name).c_str());
}

INT_PTR CALLBACK ProgressDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        ShowName(dialog, IDT_PROGRESS_SOURCE, runSettings.filename);
        ShowName(dialog, IDT_PROGRESS_TARGET, runSettings.filename2);
        SendDlgItemMessageA(dialog, IDP_PROGRESS_BAR, PBM_SETRANGE32, 0, kBarSteps);
        return TRUE;
    case WM_COMMAND:
        // The button, Escape and the close box all arrive as IDCANCEL.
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
        if (cannotShow || progress.elapsedMs < kShowAfterMs) return true;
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
