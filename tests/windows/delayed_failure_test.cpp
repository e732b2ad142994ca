// The window functions when their libraries can't be loaded (the test runs
// with user32, comdlg32, comctl32 and gdi32 disabled): each call through its
// delay-loaded import answers what the system's own call answers when it
// fails, and a text it was to fill is left empty, so that the program goes
// on as after a window that failed.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace {

// Built from the same list that names the delay-loaded imports: the macro keeps only the function
// argument and turns it into a string, so a row for GetDC becomes "GetDC" and its library, bytes
// and answer are dropped. Because # takes the argument unexpanded, the A or W suffix stays as the
// list spells it.
const char* const kListed[] = {
#define DELAYED(library, function, bytes, answer) #function,
#include "platform/win32/delayed.inc"
#undef DELAYED
};

// Two tables meet here: kListed says which functions must be tried, and the map says how to call
// each one and recognise its failure. Building the map calls nothing; the lambdas run later, in
// the order of kListed, and share the locals below by reference, so those must outlive the loop.
TEST(DelayedFailure, EachFunctionAnswersAsTheSystemsFailedCall) {
    char text[8] = "text";
    // Starts filled and is handed to GetDlgItemTextW alone, so a zero in its first place can only
    // come from that call. The call's size is 8 characters, not the 16 bytes sizeof would give.
    wchar_t wide[8] = L"text";
    MSG message{};
    OPENFILENAMEW choice{};
    choice.lStructSize = sizeof choice;
    const INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    // Made-up, non-null handles: no window or device context is created. A loaded user32 would
    // turn down such a handle too, so a failed answer alone doesn't show who gave it; the module
    // check at the end does.
    const HWND some = reinterpret_cast<HWND>(0x1234);
    const HDC dc = reinterpret_cast<HDC>(0x5678);
    // Passed to several calls, but its contents are not compared. MapWindowPoints takes it as two
    // POINTs, left/top and right/bottom, hence the count of 2.
    RECT rect{};
    SIZE size{};
    // Each entry returns true when the answer is that function's own failure value, which is not
    // zero throughout: DialogBoxParamA must give -1. A key has to match the listed name exactly,
    // suffix included.
    const std::map<std::string, std::function<bool()>> failed = {
        {"CallNextHookEx", [&] { return CallNextHookEx(nullptr, HC_ACTION, 0, 0) == 0; }},
        {"CreateDialogParamA", [&] { return CreateDialogParamA(nullptr, "x", nullptr, nullptr, 0) == nullptr; }},
        {"CreateWindowExA",
         [&] { return CreateWindowExA(0, "EDIT", "x", WS_CHILD, 0, 0, 1, 1, some, nullptr, nullptr, nullptr) == nullptr; }},
        {"DestroyWindow", [&] { return DestroyWindow(some) == FALSE; }},
        {"DialogBoxParamA", [&] { return DialogBoxParamA(nullptr, "x", nullptr, nullptr, 0) == -1; }},
        {"DispatchMessageA", [&] { return DispatchMessageA(&message) == 0; }},
        {"EndDialog", [&] { return EndDialog(some, 1) == FALSE; }},
        {"GetClassNameA", [&] { return GetClassNameA(some, text, sizeof text) == 0 && text[0] == '\0'; }},
        {"GetClientRect", [&] { return GetClientRect(some, &rect) == FALSE; }},
        {"GetDC", [&] { return GetDC(some) == nullptr; }},
        {"GetDlgCtrlID", [&] { return GetDlgCtrlID(some) == 0; }},
        {"GetDlgItem", [&] { return GetDlgItem(some, 2) == nullptr; }},
        {"GetDlgItemTextA", [&] { return GetDlgItemTextA(some, 2, text, sizeof text) == 0 && text[0] == '\0'; }},
        {"GetDlgItemTextW", [&] { return GetDlgItemTextW(some, 2, wide, 8) == 0 && wide[0] == L'\0'; }},
        {"GetWindow", [&] { return GetWindow(some, GW_CHILD) == nullptr; }},
        {"GetWindowRect", [&] { return GetWindowRect(some, &rect) == FALSE; }},
        {"GetWindowTextLengthW", [&] { return GetWindowTextLengthW(some) == 0; }},
        {"IsDialogMessageA", [&] { return IsDialogMessageA(some, &message) == FALSE; }},
        {"IsDlgButtonChecked", [&] { return IsDlgButtonChecked(some, 101) == BST_UNCHECKED; }},
        {"MapWindowPoints", [&] { return MapWindowPoints(some, nullptr, reinterpret_cast<POINT*>(&rect), 2) == 0; }},
        {"MessageBoxA", [&] { return MessageBoxA(nullptr, "text", "caption", MB_OK) == 0; }},
        {"PeekMessageA", [&] { return PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE) == FALSE; }},
        {"ReleaseDC", [&] { return ReleaseDC(some, dc) == 0; }},
        {"SendDlgItemMessageA", [&] { return SendDlgItemMessageA(some, 2, WM_GETTEXTLENGTH, 0, 0) == 0; }},
        {"SendMessageA", [&] { return SendMessageA(some, WM_GETFONT, 0, 0) == 0; }},
        {"SetDlgItemTextA", [&] { return SetDlgItemTextA(some, 2, "text") == FALSE; }},
        {"SetWindowPos", [&] { return SetWindowPos(some, nullptr, 0, 0, 1, 1, SWP_NOZORDER) == FALSE; }},
        {"SetWindowsHookExA",
         [&] { return SetWindowsHookExA(WH_CALLWNDPROCRET, nullptr, nullptr, GetCurrentThreadId()) == nullptr; }},
        {"SystemParametersInfoA", [&] { return SystemParametersInfoA(SPI_GETWORKAREA, 0, &rect, 0) == FALSE; }},
        {"TranslateMessage", [&] { return TranslateMessage(&message) == FALSE; }},
        {"UnhookWindowsHookEx", [&] { return UnhookWindowsHookEx(reinterpret_cast<HHOOK>(0x4321)) == FALSE; }},
        {"GetOpenFileNameW", [&] { return GetOpenFileNameW(&choice) == FALSE; }},
        // The chooser could not be shown, which is not the user's Cancel.
        {"CommDlgExtendedError", [&] { return CommDlgExtendedError() == CDERR_DIALOGFAILURE; }},
        {"InitCommonControlsEx", [&] { return InitCommonControlsEx(&controls) == FALSE; }},
        {"GetTextExtentPoint32A", [&] { return GetTextExtentPoint32A(dc, "text", 4, &size) == FALSE; }},
        {"SelectObject", [&] { return SelectObject(dc, reinterpret_cast<HGDIOBJ>(0x9abc)) == nullptr; }},
    };
    // Runs over the list rather than the map, so a function newly added to the list without an
    // entry here fails the test, while an entry whose name is not listed is not run.
    for (const char* function : kListed) {
        const auto found = failed.find(function);
        // Must come before the call below, since end() can't be dereferenced. The failure is
        // recorded without ending the test, so one run reports every missing entry.
        if (found == failed.end()) {
            ADD_FAILURE() << function << " is delay-loaded, but not called here";
            continue;
        }
        EXPECT_TRUE(found->second()) << function;
    }
    // The answers were the stand-ins': no window library came in.
    for (const char* library : {"user32.dll", "comdlg32.dll", "comctl32.dll", "gdi32.dll"})
        EXPECT_EQ(GetModuleHandleA(library), nullptr) << library;
}

}  // namespace
