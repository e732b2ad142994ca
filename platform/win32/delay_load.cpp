// The window libraries (user32, comdlg32, comctl32) are imported only when
// their first function is called (delay-loaded imports; CMakeLists.txt), so
// that a run that shows no window starts like a console tool. Should one of
// them fail to load then, or lack a function, the call answers what the
// system's own call answers when it fails, and the program goes on as after
// any failed window: a dialog that could not be asked stops the run with its
// message, a chooser that could not be shown ends it as a failure, a box
// shows nothing.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <delayimp.h>

#include <cstring>

namespace {

int WINAPI NoMessageBox(HWND, LPCSTR, LPCSTR, UINT) { return 0; }
INT_PTR WINAPI NoDialogBox(HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM) { return -1; }
BOOL WINAPI NoSetDlgItemText(HWND, int, LPCSTR) { return FALSE; }
UINT WINAPI NoGetDlgItemText(HWND, int, LPSTR buffer, int size) {
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
}
UINT WINAPI NoIsDlgButtonChecked(HWND, int) { return BST_UNCHECKED; }
BOOL WINAPI NoEndDialog(HWND, INT_PTR) { return FALSE; }
HWND WINAPI NoCreateDialog(HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM) { return nullptr; }
LRESULT WINAPI NoSendDlgItemMessage(HWND, int, UINT, WPARAM, LPARAM) { return 0; }
BOOL WINAPI NoPeekMessage(LPMSG, HWND, UINT, UINT, UINT) { return FALSE; }
BOOL WINAPI NoIsDialogMessage(HWND, LPMSG) { return FALSE; }
BOOL WINAPI NoTranslateMessage(const MSG*) { return FALSE; }
LRESULT WINAPI NoDispatchMessage(const MSG*) { return 0; }
BOOL WINAPI NoDestroyWindow(HWND) { return FALSE; }
BOOL WINAPI NoGetOpenFileName(LPOPENFILENAMEW) { return FALSE; }
// The chooser could not be shown: not the user's Cancel.
DWORD WINAPI NoCommDlgExtendedError() { return CDERR_DIALOGFAILURE; }
HWND WINAPI NoGetDlgItem(HWND, int) { return nullptr; }
UINT WINAPI NoGetDlgItemTextW(HWND, int, LPWSTR buffer, int size) {
    if (buffer && size > 0) buffer[0] = L'\0';
    return 0;
}
int WINAPI NoGetWindowTextLength(HWND) { return 0; }
BOOL WINAPI NoInitCommonControlsEx(const INITCOMMONCONTROLSEX*) { return FALSE; }

// A function's address as the helper hands it on, whatever its type.
template <class Function>
FARPROC Answer(Function* function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

struct Failed {
    const char* name;
    FARPROC answer;
};

// Every function the .def files name, each with its failure (the lists
// here and there must agree).
const Failed kFailed[] = {
    {"MessageBoxA", Answer(NoMessageBox)},
    {"DialogBoxParamA", Answer(NoDialogBox)},
    {"SetDlgItemTextA", Answer(NoSetDlgItemText)},
    {"GetDlgItemTextA", Answer(NoGetDlgItemText)},
    {"IsDlgButtonChecked", Answer(NoIsDlgButtonChecked)},
    {"EndDialog", Answer(NoEndDialog)},
    {"CreateDialogParamA", Answer(NoCreateDialog)},
    {"SendDlgItemMessageA", Answer(NoSendDlgItemMessage)},
    {"PeekMessageA", Answer(NoPeekMessage)},
    {"IsDialogMessageA", Answer(NoIsDialogMessage)},
    {"TranslateMessage", Answer(NoTranslateMessage)},
    {"DispatchMessageA", Answer(NoDispatchMessage)},
    {"DestroyWindow", Answer(NoDestroyWindow)},
    {"GetOpenFileNameW", Answer(NoGetOpenFileName)},
    {"CommDlgExtendedError", Answer(NoCommDlgExtendedError)},
    {"GetDlgItem", Answer(NoGetDlgItem)},
    {"GetDlgItemTextW", Answer(NoGetDlgItemTextW)},
    {"GetWindowTextLengthW", Answer(NoGetWindowTextLength)},
    {"InitCommonControlsEx", Answer(NoInitCommonControlsEx)},
};

}  // namespace

// GNU ld leaves out an import library's stub for a function that the
// program only calls through its import address (as every call declared
// dllimport does), and a delay-loaded import's address starts out pointing
// into that stub. Naming each stub here keeps it.
#define KEEP_STUB(name, bytes) extern "C" void Stub##name() asm("_" #name "@" #bytes);
KEEP_STUB(MessageBoxA, 16)
KEEP_STUB(DialogBoxParamA, 20)
KEEP_STUB(SetDlgItemTextA, 12)
KEEP_STUB(GetDlgItemTextA, 16)
KEEP_STUB(IsDlgButtonChecked, 8)
KEEP_STUB(EndDialog, 8)
KEEP_STUB(CreateDialogParamA, 20)
KEEP_STUB(SendDlgItemMessageA, 20)
KEEP_STUB(PeekMessageA, 20)
KEEP_STUB(IsDialogMessageA, 8)
KEEP_STUB(TranslateMessage, 4)
KEEP_STUB(DispatchMessageA, 4)
KEEP_STUB(DestroyWindow, 4)
KEEP_STUB(GetOpenFileNameW, 4)
KEEP_STUB(CommDlgExtendedError, 0)
KEEP_STUB(GetDlgItem, 8)
KEEP_STUB(GetDlgItemTextW, 16)
KEEP_STUB(GetWindowTextLengthW, 4)
KEEP_STUB(InitCommonControlsEx, 4)
#undef KEEP_STUB

extern "C" __attribute__((used)) void (*const orvDelayedStubs[])() = {
    StubMessageBoxA,      StubDialogBoxParamA, StubSetDlgItemTextA,     StubGetDlgItemTextA, StubIsDlgButtonChecked,
    StubEndDialog,        StubCreateDialogParamA, StubSendDlgItemMessageA, StubPeekMessageA, StubIsDialogMessageA,
    StubTranslateMessage, StubDispatchMessageA, StubDestroyWindow,       StubGetOpenFileNameW, StubInitCommonControlsEx,
    StubGetDlgItem,       StubGetDlgItemTextW, StubGetWindowTextLengthW, StubCommDlgExtendedError,
};

namespace {

FARPROC WINAPI ImportFailed(unsigned notice, PDelayLoadInfo info) {
    switch (notice) {
    case dliFailLoadLib:
        // A module that exports nothing: each function of the missing
        // library then fails to be found, and gets its failure below.
        return reinterpret_cast<FARPROC>(GetModuleHandleA(nullptr));
    case dliFailGetProc:
        if (!info->dlp.fImportByName) return nullptr;
        for (const Failed& failed : kFailed)
            if (std::strcmp(failed.name, info->dlp.szProcName) == 0) return failed.answer;
        return nullptr;
    }
    return nullptr;
}

}  // namespace

// The delay-load helper asks this hook before it gives up on a call.
extern "C" {
PfnDliHook __pfnDliFailureHook2 = ImportFailed;
}
