// minimal_win32.cpp with user32 and comdlg32 imported as orv.exe imported
// them before they were delay-loaded, neither called: scripts/bench starts
// it to show what loading the two libraries costs a program's start.
#include <windows.h>
#include <commdlg.h>

extern "C" void __stdcall Start() {
    // Never true; only makes the two imports.
    if (GetCommandLineA() == nullptr) {
        MessageBoxA(nullptr, "", "", MB_OK);
        GetOpenFileNameA(nullptr);
    }
    ExitProcess(0);
}
