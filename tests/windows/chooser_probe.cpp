// The system's file chooser alone, opened with the very record orv's
// interactive run uses (the Windows 95-era size of 76 bytes, a 1024-byte
// name buffer, "All files", must-exist flags), and worked from a second
// thread: it types NAME into the file name box and presses Open.
//
//   chooser_probe [-char] [-size88] [-buffer260] [-initialdir DIR] NAME
//
// -char types the name one WM_CHAR at a time, as a keyboard does (otherwise
// it is set in one WM_SETTEXT); the other options vary the record where
// orv's choices leave room. Prints what GetOpenFileNameA gave back:
//   typed LENGTH            what the name box held when Open was pressed
//   box: TEXT               a box the chooser showed (it is closed with OK,
//                           and the chooser with Cancel)
//   returned 1 LENGTH       the chosen name's length
//   returned 0 error CODE   cancelled or refused (CommDlgExtendedError)
// and exits 0, or 3 when the chooser did not close. When the chooser
// overruns a buffer of its own, this program dies instead, and Wine's
// exit status says how.
#include <windows.h>
#include <commdlg.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string name;
bool byChar = false;

HWND FindChooser() {
    const DWORD self = GetCurrentProcessId();
    HWND window = nullptr;
    while ((window = FindWindowExA(nullptr, window, "#32770", "Probe")) != nullptr) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (pid == self && IsWindowVisible(window)) return window;
    }
    return nullptr;
}

// The file name box: an edit field inside the name combo box (which may
// be an extended one, a combo box in a combo box), or a plain edit field.
HWND FileNameBox(HWND chooser) {
    HWND box = GetDlgItem(chooser, 0x47C);
    if (!box) return GetDlgItem(chooser, 0x480);
    for (HWND inner; (inner = FindWindowExA(box, nullptr, nullptr, nullptr)) != nullptr;) box = inner;
    return box;
}

DWORD WINAPI Typist(void*) {
    HWND chooser = nullptr;
    for (int i = 0; i < 1500 && !chooser; ++i) {
        chooser = FindChooser();
        if (!chooser) Sleep(10);
    }
    if (!chooser) return 1;
    HWND box = FileNameBox(chooser);
    if (byChar) {
        // Keys go to the focused window of the chooser's thread.
        const DWORD chooserThread = GetWindowThreadProcessId(chooser, nullptr);
        AttachThreadInput(GetCurrentThreadId(), chooserThread, TRUE);
        SetFocus(box);
        for (unsigned char c : name) SendMessageA(box, WM_CHAR, c, 1);
        AttachThreadInput(GetCurrentThreadId(), chooserThread, FALSE);
    } else {
        SendMessageA(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
    char typed[2048] = "";
    GetWindowTextA(box, typed, sizeof typed);
    std::printf("typed %u\n", unsigned(std::strlen(typed)));
    std::fflush(stdout);
    PostMessageA(GetDlgItem(chooser, IDOK), BM_CLICK, 0, 0);
    // A refusing chooser shows a box of its own and stays open: close both.
    for (int i = 0; i < 300; ++i) {
        Sleep(10);
        if (!IsWindow(chooser)) return 0;
    }
    HWND window = nullptr;
    const DWORD self = GetCurrentProcessId();
    while ((window = FindWindowExA(nullptr, window, "#32770", nullptr)) != nullptr) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (pid == self && window != chooser) {
            char text[1024] = "";
            GetWindowTextA(GetDlgItem(window, 0xFFFF), text, sizeof text);
            std::printf("box: %s\n", text);
            std::fflush(stdout);
            PostMessageA(window, WM_COMMAND, IDOK, 0);
        }
    }
    Sleep(300);
    PostMessageA(GetDlgItem(chooser, IDCANCEL), BM_CLICK, 0, 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    DWORD size = 76, buffer = 1024;
    bool target = false;
    const char* initialDir = nullptr;
    int i = 1;
    for (; i < argc - 1; ++i) {
        const std::string option = argv[i];
        if (option == "-char") byChar = true;
        else if (option == "-size88") size = sizeof(OPENFILENAMEA);
        else if (option == "-buffer260") buffer = MAX_PATH;
        else if (option == "-target") target = true;
        else if (option == "-initialdir" && i + 1 < argc - 1) initialDir = argv[++i];
        else return 2;
    }
    if (i != argc - 1) return 2;
    name = argv[i];

    static char file[1024];
    OPENFILENAMEA record{};
    record.lStructSize = size;
    record.hInstance = GetModuleHandleA(nullptr);
    record.lpstrFilter = "All files(*.*)\0*.*\0";
    record.lpstrFile = file;
    record.nMaxFile = buffer;
    record.lpstrInitialDir = initialDir;
    record.lpstrTitle = "Probe";
    record.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | (target ? 0 : OFN_FILEMUSTEXIST);

    HANDLE typist = CreateThread(nullptr, 0, Typist, nullptr, 0, nullptr);
    const BOOL chosen = GetOpenFileNameA(&record);
    if (chosen) std::printf("returned 1 %u\n", unsigned(std::strlen(file)));
    else std::printf("returned 0 error %lu\n", CommDlgExtendedError());
    std::fflush(stdout);
    const bool closed = WaitForSingleObject(typist, 5000) == WAIT_OBJECT_0;
    return closed ? 0 : 3;
}
