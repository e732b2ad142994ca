// The window services on Linux: windows on the desktop when the run may
// show windows, a display is named, the desktop module loads and finds that
// display answering; the terminal otherwise. The choice is made once, at
// the first window the run shows, so a run that shows none never looks for
// a display nor loads Qt.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/messages.h"
#include "core/report.h"
#include "platform.h"
#include "platform/box_within_screen.h"
#include "platform/exact_text.h"
#include "platform/posix/desktop.h"
#include "platform/posix/terminal/terminal.h"
#include "platform/posix/window_services.h"
#include "ui/password_dialog.h"

namespace {

const WindowServices kTerminal = {TerminalMessageBox,           TerminalFileError,      TerminalAskPassword,
                                  TerminalGetOpenFileName,      TerminalCommDlgExtendedError,
                                  TerminalReportProgress,       TerminalEndProgress};

// Where a display may be: the variables Qt's X and Wayland platforms read.
// The desktop tests' robot works Qt's offscreen windows, with neither.
bool DisplayNamed() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return RobotPreloaded();
}

// Where the module may be: next to the program, then where it is installed
// (ORV_MODULE_FROM_PROGRAM from the program's folder, which the build sets).
// The program's folder is its file's, whatever link or name it was started by.
std::vector<std::string> DesktopModulePaths() {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return {};
    std::string folder(self, std::size_t(length));
    folder.erase(folder.rfind('/') + 1);
    return {folder + ORV_DESKTOP_MODULE, folder + ORV_MODULE_FROM_PROGRAM ORV_DESKTOP_MODULE};
}

bool windowsAllowed = false;

const WindowServices* LoadDesktop() {
    if (!windowsAllowed || !DisplayNamed()) return nullptr;
    for (const std::string& path : DesktopModulePaths()) {
        // A file of that name without the entry (another build's, say) is
        // passed over, quietly, for the installed one. Whatever was loaded
        // stays: unloading Qt's libraries again is not something they are
        // made for, and a desktop that could not start is the terminal's.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        void* start = module ? dlsym(module, ORV_DESKTOP_ENTRY) : nullptr;
        if (start) return reinterpret_cast<decltype(&orv_desktop)>(start)();
    }
    return nullptr;
}

const WindowServices& Services() {
    static const WindowServices* const desktop = LoadDesktop();
    return desktop ? *desktop : kTerminal;
}

}  // namespace

void LetRunShowWindows(bool allowed) { windowsAllowed = allowed; }

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    return Services().messageBox(text, caption, type);
}

// The desktop's box keeps within the screen itself (qt/message_box.cpp).
int MessageBoxWithinScreen(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return MessageBoxA(owner, text, caption, type);
}

void ShowError(const char* text) { MessageBoxA(nullptr, text, "Error", MB_OK); }

void ShowFileError(const char* text, const char* path, int reason) {
    const char* given = GivenName(path, reason);
    Services().fileError(text, given, reason);
}

// Each half asks in its own way; the answer reaches the key as the Windows
// program's dialog procedure hands it over (ui/password_dialog.cpp), cut
// to the key's bytes as the "#" word is: every byte typed counts, whatever
// the locale says they spell.
bool AskPassword(HINSTANCE) {
    std::string password;
    bool encode = false;
    // Coding on without the password the user meant to give would write a
    // file under the empty password; stop instead.
    if (!Services().askPassword(password, encode)) {
        ShowError(kPasswordNotAsked);
        return false;
    }
    SetPasswordText(password.c_str());
    std::fill(password.begin(), password.end(), '\0');
    runSettings.encode = encode ? 1 : 0;
    return true;
}

// Linux takes names as the bytes they are: nothing is converted on the way
// in, so every name chosen is exact.
BOOL GetExactOpenFileName(OPENFILENAMEA* choice, bool* exact) {
    *exact = true;
    return Services().getOpenFileName(choice);
}

DWORD CommDlgExtendedError() {
    return Services().commDlgExtendedError();
}

bool ReportProgress(const CodingProgress& progress) {
    return progress.elapsedMs < kProgressShownAfterMs ||
           Services().reportProgress(progress, runSettings.filename, runSettings.filename2);
}

bool EndProgress() { return Services().endProgress(); }
