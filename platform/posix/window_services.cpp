// The window services on Linux: windows on the desktop when a display can
// be reached and the desktop module loads, the terminal otherwise. The
// choice is made once, at the first window the run shows, so a run that
// shows none never looks for a display nor loads Qt; and it holds for the
// whole run, so a dialog's handle always belongs to the half that made it.
#include <dlfcn.h>

#include "core/engine.h"
#include "platform.h"
#include "platform/posix/desktop.h"
#include "platform/posix/dialog_template.h"
#include "platform/posix/terminal/terminal.h"
#include "platform/posix/window_services.h"

namespace {

const WindowServices kTerminal = {
#define ORV_TERMINAL_TABLE_ENTRY(type, field, name, parameters) Terminal##name,
    ORV_WINDOW_SERVICES(ORV_TERMINAL_TABLE_ENTRY)
#undef ORV_TERMINAL_TABLE_ENTRY
};

const WindowServices* LoadDesktop() {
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

const WindowServices& Services() {
    static const WindowServices* const desktop = LoadDesktop();
    return desktop ? *desktop : kTerminal;
}

}  // namespace

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    return Services().messageBox(text, caption, type);
}

INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR templateName, HWND, DLGPROC procedure, LPARAM initParam) {
    const DialogTemplate* layout = FindDialogTemplate(templateName);
    if (!layout) return -1;
    return Services().dialogBox(layout, procedure, initParam);
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    return Services().setDlgItemText(dialog, id, text);
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
    return Services().getDlgItemText(dialog, id, buffer, size);
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    return Services().isDlgButtonChecked(dialog, id);
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    return Services().endDialog(dialog, result);
}

BOOL GetOpenFileNameA(OPENFILENAMEA* choice) {
    return Services().getOpenFileName(choice);
}

bool ReportProgress(const CodingProgress& progress) {
    return progress.elapsedMs < kProgressShownAfterMs ||
           Services().reportProgress(progress, runSettings.filename, runSettings.filename2);
}

void EndProgress() { Services().endProgress(); }
