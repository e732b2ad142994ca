// The system's message box takes the height its text asks for, whatever
// the screen: the usage text at 192 dots an inch on a screen 800 high puts
// the OK button below the screen's edge. Where the box comes out taller
// than the work area, it is made as tall as that once it has laid itself
// out (a hook on the return of its WM_INITDIALOG, in this thread only, for
// that one box; Wine places the buttons only then): its text moves
// into a read-only field that scrolls, and the controls below it (the
// buttons) move up with the box's bottom. Any step that fails leaves the
// box as the system made it.
#include "platform/box_within_screen.h"

#include <string>

namespace {

HHOOK hook = nullptr;
LPCSTR boxText = nullptr;
bool fitted = false;

RECT PlaceInBox(HWND box, HWND control) {
    RECT place{};
    GetWindowRect(control, &place);
    MapWindowPoints(HWND_DESKTOP, box, reinterpret_cast<POINT*>(&place), 2);
    return place;
}

// The box's text: the tallest of its static controls (the other one is the icon).
HWND TextControl(HWND box) {
    HWND tallest = nullptr;
    LONG height = -1;
    for (HWND control = GetWindow(box, GW_CHILD); control; control = GetWindow(control, GW_HWNDNEXT)) {
        char kind[16] = "";
        RECT place{};
        if (!GetClassNameA(control, kind, sizeof kind) || lstrcmpiA(kind, "Static") != 0 ||
            !GetWindowRect(control, &place))
            continue;
        if (place.bottom - place.top > height) {
            height = place.bottom - place.top;
            tallest = control;
        }
    }
    return tallest;
}

void FitToWorkArea(HWND box) {
    RECT room{}, outer{};
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &room, 0) || !GetWindowRect(box, &outer)) return;
    const LONG over = (outer.bottom - outer.top) - (room.bottom - room.top);
    const HWND text = over > 0 ? TextControl(box) : nullptr;
    if (!text) return;
    const RECT place = PlaceInBox(box, text);
    if (place.bottom - place.top <= over) return;
    std::string lines;  // the field breaks lines at CR LF only
    for (const char* c = boxText; *c; ++c) {
        if (*c == '\n') lines += '\r';
        lines += *c;
    }
    // Under the text's own id, where whoever reads the box looks for its text.
    const HWND field = CreateWindowExA(0, "EDIT", lines.c_str(),
                                       WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY, place.left,
                                       place.top, place.right - place.left, place.bottom - place.top - over, box,
                                       reinterpret_cast<HMENU>(INT_PTR(GetDlgCtrlID(text))), nullptr, nullptr);
    if (!field) return;
    SendMessageA(field, WM_SETFONT, WPARAM(SendMessageA(text, WM_GETFONT, 0, 0)), FALSE);
    // The controls below the text move up with the box's bottom; one beside
    // it (the icon, which Wine centres on the text) moves up by half, so it
    // stays centred on the shorter field, but never above the field's top.
    for (HWND control = GetWindow(box, GW_CHILD); control; control = GetWindow(control, GW_HWNDNEXT)) {
        const RECT at = PlaceInBox(box, control);
        if (control == field || control == text) continue;
        LONG top = at.top - over;
        if (at.top < place.bottom) {
            top = at.top - over / 2;
            if (top < place.top) top = place.top;
        }
        if (top != at.top)
            SetWindowPos(control, nullptr, at.left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    DestroyWindow(text);  // after the field is made: its id is the field's now
    SetWindowPos(box, nullptr, outer.left, room.top, outer.right - outer.left, room.bottom - room.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK OnLaidOut(int code, WPARAM sent, LPARAM details) {
    const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(details);
    if (code == HC_ACTION && !fitted && call->message == WM_INITDIALOG) {
        fitted = true;
        FitToWorkArea(call->hwnd);
    }
    return CallNextHookEx(hook, code, sent, details);
}

}  // namespace

int MessageBoxWithinScreen(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    boxText = text;
    fitted = false;
    hook = SetWindowsHookExA(WH_CALLWNDPROCRET, OnLaidOut, nullptr, GetCurrentThreadId());
    const int answer = MessageBoxA(owner, text, caption, type);
    if (hook) UnhookWindowsHookEx(hook);
    hook = nullptr;
    return answer;
}
