// The least a Windows GUI program can be: it imports kernel32 alone and
// ends at once. scripts/bench starts it beside orv.exe to show what orv's
// own start-up costs above Wine's.
#include <windows.h>

extern "C" void __stdcall Start() { ExitProcess(0); }
