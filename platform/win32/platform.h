// On Windows the window and start-up services are the system's own.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
