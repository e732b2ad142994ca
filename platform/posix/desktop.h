// The desktop half of the Linux layer: the window services as real windows,
// on Qt. It lives in a module of its own (orv-gui.so) that the program loads
// only where a display is named, so that the program itself links no Qt, X
// or Wayland library and a run without windows never pays for them.
#pragma once

#include <dlfcn.h>

#include <string>

#include "platform/posix/window_services.h"

// The module's entry: decides which of Qt's platforms the desktop runs on
// (DesktopPlatform) and starts Qt there, once, returning the services; null
// when none can show a window here, so that the layer stays on the
// terminal rather than Qt ending the program.
extern "C" const WindowServices* orv_desktop();
#define ORV_DESKTOP_ENTRY "orv_desktop"
#define ORV_DESKTOP_MODULE "orv-gui.so"

// The decision (qt/display.cpp). Reads QT_QPA_PLATFORM, WAYLAND_DISPLAY and
// DISPLAY, and takes the first of Qt's platforms, in Qt's own order, that
// hasPlugin has a plugin for and whose display answers: an X server that
// admits the program and has the screen named and one Qt can paint on, a
// Wayland compositor that answers a round trip; within 3 seconds for the
// whole decision. Qt's offscreen and minimal platforms show no window to a
// person and count as no display, unless the desktop tests' robot, which
// works such windows, is preloaded: it defines a symbol of this name.
// Forks, so it is asked while the program has one thread.
std::string DesktopPlatform(bool (*hasPlugin)(const std::string& name));
#define ORV_ROBOT_SYMBOL_NAME orv_test_robot_works_offscreen_windows
#define ORV_QUOTED(name) ORV_QUOTED_(name)
#define ORV_QUOTED_(name) #name
#define ORV_ROBOT_SYMBOL ORV_QUOTED(ORV_ROBOT_SYMBOL_NAME)

// Only the robot, preloaded into the program, lets Qt's offscreen platform
// stand for a display; nothing in a user's environment can.
inline bool RobotPreloaded() { return dlsym(RTLD_DEFAULT, ORV_ROBOT_SYMBOL) != nullptr; }
