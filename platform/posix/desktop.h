// The desktop half of the Linux layer: the window services as real windows,
// on Qt. It lives in a module of its own (orv-gui.so) that the program loads
// only when a display can be reached, so that the program itself links no
// Qt library and a run without windows never pays for them.
#pragma once

#include <string>
#include <vector>

#include "platform.h"
#include "platform/posix/dialog_template.h"

struct DesktopServices {
    int (*messageBox)(LPCSTR text, LPCSTR caption, UINT type);
    INT_PTR (*dialogBox)(const DialogTemplate* layout, DLGPROC procedure, LPARAM initParam);
    BOOL (*setDlgItemText)(HWND dialog, int id, LPCSTR text);
    UINT (*getDlgItemText)(HWND dialog, int id, LPSTR buffer, int size);
    UINT (*isDlgButtonChecked)(HWND dialog, int id);
    BOOL (*endDialog)(HWND dialog, INT_PTR result);
    BOOL (*getOpenFileName)(OPENFILENAMEA* choice);
    // Modeless dialogs; peekMessage runs the desktop's events.
    HWND (*createDialog)(const DialogTemplate* layout, DLGPROC procedure, LPARAM initParam);
    LRESULT (*sendDlgItemMessage)(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
    BOOL (*peekMessage)(MSG* message);
    BOOL (*destroyWindow)(HWND window);
};

// The module's one entry. Starts Qt on platform, a list of platform names
// as Qt takes them ("xcb", "wayland;xcb", "offscreen"), and returns the
// services; null when Qt has no plugin for any of them, so that the layer
// falls back to the terminal instead of Qt ending the program.
extern "C" const DesktopServices* orv_desktop_start(const char* platform);
#define ORV_DESKTOP_ENTRY "orv_desktop_start"
#define ORV_DESKTOP_MODULE "orv-gui.so"

// The layer's side: which platform the desktop would run on, "" for none.
// Reads QT_QPA_PLATFORM, WAYLAND_DISPLAY and DISPLAY (and where X cookies
// and the Wayland socket are kept), and has an X server or a Wayland
// compositor admit the program before Qt ever sees it: Qt ends the program
// when its display is gone or refuses it. Qt's offscreen and minimal
// platforms show no window to a person and count as no display, unless the
// desktop tests' robot, which works such windows, is preloaded: it defines
// a symbol of this name.
std::string DesktopPlatform();
#define ORV_ROBOT_SYMBOL_NAME orv_test_robot_works_offscreen_windows
#define ORV_QUOTED(name) ORV_QUOTED_(name)
#define ORV_QUOTED_(name) #name
#define ORV_ROBOT_SYMBOL ORV_QUOTED(ORV_ROBOT_SYMBOL_NAME)

// Where the module may be: next to the program, and where it is installed:
// ORV_MODULE_FROM_PROGRAM from the program's folder, which the build sets
// ("../lib/<multiarch>/orv/").
std::vector<std::string> DesktopModulePaths();
