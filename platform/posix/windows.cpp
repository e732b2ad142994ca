// The window services on Linux: windows on the desktop when a display can
// be reached and the desktop module loads, the terminal otherwise. The
// choice is made once, at the first window the run shows, so a run that
// shows none never looks for a display nor loads Qt; and it holds for the
// whole run, so a dialog's handle always belongs to the half that made it.
#include <dlfcn.h>

#include "platform.h"
#include "platform/posix/desktop.h"
#include "platform/posix/dialog_template.h"
#include "platform/posix/terminal.h"

namespace {

const DesktopServices* LoadDesktop() {
    const std::string platform = DesktopPlatform();
    if (platform.empty()) return nullptr;
    for (const std::string& path : DesktopModulePaths()) {
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) continue;
        const auto start = reinterpret_cast<decltype(&orv_desktop_start)>(dlsym(module, ORV_DESKTOP_ENTRY));
        // The module stays loaded even when Qt could not start: unloading
        // Qt's libraries again is not something they are made for.
        return start ? start(platform.c_str()) : nullptr;
    }
    return nullptr;
}

const DesktopServices* Desktop() {
    static const DesktopServices* const desktop = LoadDesktop();
    return desktop;
}

}  // namespace

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    if (const DesktopServices* desktop = Desktop()) return desktop->messageBox(text, caption, type);
    return TerminalMessageBox(text, caption, type);
}

INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR templateName, HWND, DLGPROC procedure, LPARAM initParam) {
    const DialogTemplate* layout = FindDialogTemplate(templateName);
    if (!layout) return -1;
    if (const DesktopServices* desktop = Desktop()) return desktop->dialogBox(layout, procedure, initParam);
    return TerminalDialogBox(layout, procedure, initParam);
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    if (const DesktopServices* desktop = Desktop()) return desktop->setDlgItemText(dialog, id, text);
    return TerminalSetDlgItemText(dialog, id, text);
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
    if (const DesktopServices* desktop = Desktop()) return desktop->getDlgItemText(dialog, id, buffer, size);
    return TerminalGetDlgItemText(dialog, id, buffer, size);
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    if (const DesktopServices* desktop = Desktop()) return desktop->isDlgButtonChecked(dialog, id);
    return TerminalIsDlgButtonChecked(dialog, id);
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    if (const DesktopServices* desktop = Desktop()) return desktop->endDialog(dialog, result);
    return TerminalEndDialog(dialog, result);
}

BOOL GetOpenFileNameA(OPENFILENAMEA* choice) {
    if (const DesktopServices* desktop = Desktop()) return desktop->getOpenFileName(choice);
    return TerminalGetOpenFileName(choice);
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX*) {
    return TRUE;  // the layer's controls need no registering
}

HWND CreateDialogParamA(HINSTANCE, LPCSTR templateName, HWND, DLGPROC procedure, LPARAM initParam) {
    const DialogTemplate* layout = FindDialogTemplate(templateName);
    if (!layout) return nullptr;
    if (const DesktopServices* desktop = Desktop()) return desktop->createDialog(layout, procedure, initParam);
    return TerminalCreateDialog(layout, procedure, initParam);
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    if (const DesktopServices* desktop = Desktop()) return desktop->sendDlgItemMessage(dialog, id, message, wParam, lParam);
    return TerminalSendDlgItemMessage(dialog, id, message, wParam, lParam);
}

BOOL PeekMessageA(MSG* message, HWND, UINT, UINT, UINT) {
    if (const DesktopServices* desktop = Desktop()) return desktop->peekMessage(message);
    return TerminalPeekMessage(message);
}

// PeekMessageA never leaves a message over (platform.h).
BOOL IsDialogMessageA(HWND, MSG*) { return FALSE; }
BOOL TranslateMessage(const MSG*) { return FALSE; }
LRESULT DispatchMessageA(const MSG*) { return 0; }

BOOL DestroyWindow(HWND window) {
    if (const DesktopServices* desktop = Desktop()) return desktop->destroyWindow(window);
    return TerminalDestroyWindow(window);
}
