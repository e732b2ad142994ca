// Drives orv.exe from outside the way a person does: starts it with a
// command line, waits for each of its windows, reads what they say, types
// into them and presses their buttons, then waits for it to end.
//
//   orv_driver ORV_EXE COMMAND_TAIL [STEP...]
//
// COMMAND_TAIL is put after the program's quoted name as it is, so the test
// decides the exact command line; "=LINE" gives the whole command line,
// the program's name as it is to appear included. Each STEP waits for a window of orv's own
// process (found by caption among the system's dialog windows) and acts:
//   box=CAPTION|TEXT      a message box saying TEXT: check it, press OK (a
//                         box too tall for the screen shows it in a field
//                         that scrolls, whose line ends read as the box's)
//   fits=CAPTION          the window: it and each of its buttons lie within
//                         the screen's work area
//   answer=CAPTION|ID|TEXT  a message box saying TEXT: press button ID
// A TEXT of "<FILE" stands for the bytes of FILE, for texts of many lines.
//   initial               the "Password:" dialog as it opens: an empty, masked
//                         field, neither order chosen
//   password=TEXT         the "Password:" dialog: set its field to TEXT
//   type=TEXT             the same, typed one character (WM_CHAR) at a time
//                         as a keyboard does, so the field's own limits hold
//   paste=TEXT            the same, pasted from the clipboard at the caret
//   length=N              in it, the field must hold N characters
//   check=ID              in it, click the radio button ID; it must be checked
//   walk=FILE             in it, press the keys FILE lists (Tab, Shift+Tab,
//                         Left, Right, Up, Down), one a line, each followed
//                         by where the focus must then be and whether Encode
//                         and Decode must be checked ("Tab 101 0 0"; lines
//                         starting with "#" are comments)
//   refuse                in it, press Escape, send IDCANCEL and use the
//                         close box; it must stay open, its text's length
//                         unchanged
//   ok                    in it, press OK
//   okrefused=CAPTION|TEXT  in it, press OK; a box saying TEXT must show:
//                         press its OK; the dialog must stay open
//   choose=TITLE|NAME     a file chooser: type NAME as the file name, Open
//   cancel=TITLE          a file chooser: press Cancel
//   refused=TITLE|NAME    a file chooser: type NAME, Open; a box must say the
//                         name is refused; OK; the chooser must stay open
//   patience=SECONDS      allow orv that long to end after the last step
//   wait=CAPTION          wait until a window with that caption shows
//   maybe=CAPTION|TEXT    either orv ends, or a message box saying TEXT
//                         shows: check it, press OK, and print "shown CAPTION"
//   hold=FILE             create FILE and wait until someone removes it (a
//                         screenshot is taken meanwhile; orv's window in
//                         the foreground is first drawn as active)
//   progress=SOURCE|TARGET  the "Coding:" window of a long run: it names
//                         SOURCE and TARGET (whole, or with their middle cut
//                         out so that they fit), has a close and a minimize
//                         box, its bar and its Cancel button
//   stop=HOW              in it, ask to stop: "button" (Cancel), "escape",
//                         "enter", "close" (the close box) or "wm-close" (a
//                         WM_CLOSE posted to it, as taskkill without /F and
//                         other programs send); it must close
//   finish                wait for it to close by itself as the run ends
//   stall=HOW|FILE        in it, while the run waits for its source: create
//                         FILE (the test's writer stops feeding while it
//                         exists), wait until the count stands still, ask to
//                         stop as stop= does; the window must stay, as the
//                         run does not answer while it waits; then remove
//                         FILE (the writer then ends the source with no more
//                         bytes) and wait for the window to close
//   held=FILE             before orv starts, open FILE and hold it open until
//                         the driver ends, sharing reading and writing but
//                         not its deletion, as some programs do
//   terminate=FILE|BYTES  once FILE holds BYTES or more, end orv at once
//                         (TerminateProcess), as the task manager does, with
//                         status 137
// Afterwards no further window may appear before orv ends. The driver exits
// with orv's exit status, or with 100 after anything unexpected, which it
// describes on standard error (and then ends orv).
//
// Every text passes in UTF-16, as the user's own would: the arguments as
// the system hands them over (Wine converts the Linux ones), orv's command
// line, what is typed and what the windows say. So a name or password that
// orv's ANSI code page can't hold reaches orv as it does from a person;
// the driver itself works in UTF-8.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

const DWORD kWaitMs = 15000;   // for a window to appear, or orv to end
DWORD endWaitMs = kWaitMs;
const DWORD kPollMs = 10;
const DWORD kSettleMs = 300;   // for a refused key or click to have had its effect
const int kStaticText = 0xFFFF;  // a message box's text control
const int kEdit = 2, kOk = IDOK;

struct Failure {
    std::string what;
};

[[noreturn]] void Fail(const std::string& what) { throw Failure{what}; }

PROCESS_INFORMATION orv;

bool OrvRunning() { return WaitForSingleObject(orv.hProcess, 0) == WAIT_TIMEOUT; }

DWORD OrvStatus() {
    DWORD status = 0;
    GetExitCodeProcess(orv.hProcess, &status);
    return status;
}

bool IsOrvs(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid == orv.dwProcessId && IsWindowVisible(window);
}

std::wstring Wide(const std::string& text) {
    std::wstring wide(text.size() + 1, L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], int(wide.size()));
    wide.resize(length > 0 ? std::size_t(length - 1) : 0);
    return wide;
}

std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return "";
    std::string utf8(std::size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &utf8[0], size, nullptr, nullptr);
    utf8.resize(std::size_t(size - 1));
    return utf8;
}

std::string TextOf(HWND window) {
    wchar_t text[4096] = L"";
    GetWindowTextW(window, text, 4096);
    return Utf8(text);
}

void SetText(HWND window, const std::string& text) {
    const std::wstring wide = Wide(text);
    SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

// orv's visible dialog window with this caption (null for any caption).
HWND FindOrvDialog(const char* caption) {
    const std::wstring wide = caption ? Wide(caption) : std::wstring();
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, L"#32770", caption ? wide.c_str() : nullptr)) != nullptr)
        if (IsOrvs(window)) return window;
    return nullptr;
}

HWND WaitForDialog(const std::string& caption) {
    for (DWORD waited = 0; waited < kWaitMs; waited += kPollMs) {
        if (HWND window = FindOrvDialog(caption.c_str())) return window;
        if (!OrvRunning())
            Fail("orv ended with status " + std::to_string(OrvStatus()) + " without showing \"" + caption + "\"");
        Sleep(kPollMs);
    }
    Fail("no window \"" + caption + "\" appeared");
}

HWND Control(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) Fail("\"" + TextOf(dialog) + "\" has no control " + std::to_string(id));
    return control;
}

// A posted click: a sent one would not return while the click's effect (a
// modal box, say) is open.
void Click(HWND dialog, int id) { PostMessageA(Control(dialog, id), BM_CLICK, 0, 0); }

void WaitUntilGone(HWND window, const std::string& what) {
    for (DWORD waited = 0; waited < kWaitMs; waited += kPollMs) {
        if (!IsWindow(window) || !IsWindowVisible(window)) return;
        Sleep(kPollMs);
    }
    Fail(what + " did not close");
}

std::pair<std::string, std::string> Split(const std::string& value) {
    const std::size_t bar = value.find('|');
    if (bar == std::string::npos) Fail("step value without '|': " + value);
    return {value.substr(0, bar), value.substr(bar + 1)};
}

std::string Expected(const std::string& text) {
    if (text.empty() || text[0] != '<') return text;
    std::string content;
    HANDLE file = CreateFileW(Wide(text.substr(1)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) Fail("can't read " + text.substr(1));
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) content.append(buffer, got);
    CloseHandle(file);
    return content;
}

// Checks what a message box says, then presses one of its buttons.
void Box(const std::string& caption, const std::string& text, int button) {
    HWND box = WaitForDialog(caption);
    // Asked of the control itself: a field keeps its text where another
    // process's GetWindowText does not look.
    std::vector<wchar_t> said(8192, L'\0');
    SendMessageW(Control(box, kStaticText), WM_GETTEXT, said.size(), reinterpret_cast<LPARAM>(said.data()));
    std::string shown = Utf8(said.data());
    for (std::size_t at; (at = shown.find("\r\n")) != std::string::npos;) shown.erase(at, 1);
    const std::string expected = Expected(text);
    if (shown != expected) Fail("\"" + caption + "\" says \"" + shown + "\", not \"" + expected + "\"");
    Click(box, button);
    WaitUntilGone(box, "\"" + caption + "\"");
}

void CheckFits(const std::string& caption) {
    HWND window = WaitForDialog(caption);
    RECT room{}, place{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &room, 0) || !GetWindowRect(window, &place)) Fail("no work area");
    const auto within = [&room](const RECT& r) {
        return r.left >= room.left && r.top >= room.top && r.right <= room.right && r.bottom <= room.bottom;
    };
    if (!within(place))
        Fail("\"" + caption + "\" is " + std::to_string(place.right - place.left) + " x " +
             std::to_string(place.bottom - place.top) + " at " + std::to_string(place.left) + "," +
             std::to_string(place.top) + ", beyond the work area of " + std::to_string(room.right - room.left) +
             " x " + std::to_string(room.bottom - room.top));
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t kind[16] = L"";
        GetClassNameW(child, kind, 16);
        if (lstrcmpiW(kind, L"Button") != 0 || !IsWindowVisible(child) || !GetWindowRect(child, &place)) continue;
        if (!within(place)) Fail("\"" + caption + "\": its button \"" + TextOf(child) + "\" is off the screen");
    }
}

void ExpectBox(const std::string& value) {
    const auto [caption, text] = Split(value);
    Box(caption, text, IDOK);
}

void Answer(const std::string& value) {
    const auto [caption, rest] = Split(value);
    const auto [id, text] = Split(rest);
    Box(caption, text, std::stoi(id));
}

HWND PasswordDialog() { return WaitForDialog("Password:"); }

void CheckInitial() {
    HWND dialog = PasswordDialog();
    HWND edit = Control(dialog, kEdit);
    if (!TextOf(edit).empty()) Fail("the password field starts with \"" + TextOf(edit) + "\"");
    if (SendMessageA(edit, EM_GETPASSWORDCHAR, 0, 0) == 0) Fail("the password field does not mask");
    for (int id : {101, 102})
        if (SendMessageA(Control(dialog, id), BM_GETCHECK, 0, 0) != BST_UNCHECKED)
            Fail("button " + std::to_string(id) + " starts checked");
}

void TypePassword(const std::string& text) { SetText(Control(PasswordDialog(), kEdit), text); }

// As a person pastes: the text on the clipboard, then the field's own paste
// (Ctrl+V's), which inserts it at the caret as one change.
void PastePassword(const std::string& text) {
    HWND edit = Control(PasswordDialog(), kEdit);
    const std::wstring wide = Wide(text);
    // The clipboard's owner must be a window, one of the driver's own.
    HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!owner || !OpenClipboard(owner)) Fail("the clipboard can't be opened");
    EmptyClipboard();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t));
    if (!memory) Fail("no memory for the clipboard");
    std::memcpy(GlobalLock(memory), wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(memory);
    if (!SetClipboardData(CF_UNICODETEXT, memory)) Fail("the clipboard takes no text");
    CloseClipboard();
    SendMessageW(edit, WM_PASTE, 0, 0);
    DestroyWindow(owner);
}

void TypeKeys(const std::string& text) {
    HWND edit = Control(PasswordDialog(), kEdit);
    for (const wchar_t c : Wide(text)) SendMessageW(edit, WM_CHAR, c, 1);
}

void CheckLength(const std::string& value) {
    // Another process can't read a masked field's text, only its length.
    const LRESULT length = SendMessageW(Control(PasswordDialog(), kEdit), WM_GETTEXTLENGTH, 0, 0);
    if (length != std::stol(value)) Fail("the password field holds " + std::to_string(length) + " characters, not " + value);
}

void Check(int id) {
    HWND button = Control(PasswordDialog(), id);
    SendMessageA(button, BM_CLICK, 0, 0);
    if (SendMessageA(button, BM_GETCHECK, 0, 0) != BST_CHECKED) Fail("button " + std::to_string(id) + " not checked");
}

// Waits until the dialog's thread has handled every message posted to it
// so far, as it handles a keyboard's: one posted after them marks the field
// as changed (which orv never asks about), and the mark is seen, then taken
// off again. Returns at once when the dialog has closed meanwhile.
void WaitUntilHandled(HWND dialog) {
    HWND edit = Control(dialog, kEdit);
    PostMessageA(edit, EM_SETMODIFY, TRUE, 0);
    for (DWORD waited = 0; waited < kWaitMs; waited += kPollMs) {
        if (!IsWindow(edit)) return;
        if (SendMessageA(edit, EM_GETMODIFY, 0, 0)) {
            SendMessageA(edit, EM_SETMODIFY, FALSE, 0);
            return;
        }
        Sleep(kPollMs);
    }
    Fail("the password dialog did not take its messages");
}

// Escape (as a key press in the focused field, and as the command it
// becomes), and the close box: none of them may close the dialog.
void Refuse() {
    HWND dialog = PasswordDialog();
    HWND edit = Control(dialog, kEdit);
    // Another process can't read a masked field's text, only its length.
    const LRESULT before = SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0);
    PostMessageA(edit, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    PostMessageA(edit, WM_KEYUP, VK_ESCAPE, 0xC0010001);
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessageA(dialog, WM_CLOSE, 0, 0);
    WaitUntilHandled(dialog);
    if (!OrvRunning()) Fail("orv ended after Escape or the close box");
    if (FindOrvDialog("Password:") != dialog) Fail("the password dialog closed after Escape or the close box");
    if (SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0) != before) Fail("Escape or the close box changed the password field");
}

void PressOk() {
    HWND dialog = PasswordDialog();
    Click(dialog, kOk);
    WaitUntilGone(dialog, "\"Password:\"");
}

void PressOkRefused(const std::string& value) {
    HWND dialog = PasswordDialog();
    Click(dialog, kOk);
    ExpectBox(value);
    Sleep(kSettleMs);
    if (FindOrvDialog("Password:") != dialog) Fail("the password dialog closed after its refusal");
}

// The chooser's file name box: the combo box's edit field, or a plain edit
// field, depending on the chooser's style.
HWND FileNameBox(HWND chooser) {
    const int kFileNameCombo = 0x47C, kFileNameEdit = 0x480;
    if (HWND combo = GetDlgItem(chooser, kFileNameCombo)) {
        if (HWND edit = FindWindowExA(combo, nullptr, "Edit", nullptr)) return edit;
        return combo;
    }
    return Control(chooser, kFileNameEdit);
}

void TypeFileName(HWND chooser, const std::string& name) { SetText(FileNameBox(chooser), name); }

void Choose(const std::string& value) {
    const auto [title, name] = Split(value);
    HWND chooser = WaitForDialog(title);
    TypeFileName(chooser, name);
    Click(chooser, IDOK);
    WaitUntilGone(chooser, "\"" + title + "\"");
}

void CancelChooser(const std::string& title) {
    HWND chooser = WaitForDialog(title);
    Click(chooser, IDCANCEL);
    WaitUntilGone(chooser, "\"" + title + "\"");
}

// A name the chooser must not accept: it says so in a box of its own, and
// stays open when that box is closed.
void Refused(const std::string& value) {
    const auto [title, name] = Split(value);
    HWND chooser = WaitForDialog(title);
    TypeFileName(chooser, name);
    Click(chooser, IDOK);
    HWND box = nullptr;
    for (DWORD waited = 0; !box && waited < kWaitMs; waited += kPollMs) {
        HWND window = nullptr;
        while ((window = FindWindowExA(nullptr, window, "#32770", nullptr)) != nullptr)
            if (window != chooser && IsOrvs(window)) box = window;
        if (!IsWindow(chooser) || !IsWindowVisible(chooser)) Fail("\"" + title + "\" accepted " + name);
        Sleep(kPollMs);
    }
    if (!box) Fail("\"" + title + "\" showed no box for " + name);
    std::fprintf(stderr, "refused %s: \"%s\" %s\n", name.c_str(), TextOf(box).c_str(),
                 TextOf(GetDlgItem(box, kStaticText)).c_str());
    Click(box, IDOK);
    WaitUntilGone(box, "the chooser's box");
    Sleep(kSettleMs);
    if (FindOrvDialog(title.c_str()) != chooser) Fail("\"" + title + "\" closed after refusing " + name);
}

// The focused control of the dialog's thread (the focus is per thread).
HWND FocusOf(HWND dialog) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info)) Fail("no focus to be found");
    return info.hwndFocus;
}

// Another program's window taking the activation (other tests show boxes on
// the same desktop) leaves orv's thread without a focus until its dialog is
// active again, which then gives the focus back to the control that had it.
HWND SteadyFocus(HWND dialog) {
    for (DWORD waited = 0; waited < kWaitMs; waited += kPollMs) {
        if (HWND focus = FocusOf(dialog)) return focus;
        SetForegroundWindow(dialog);
        Sleep(kPollMs);
    }
    Fail("nothing in the dialog has the focus");
}

void Walk(const std::string& file) {
    HWND dialog = PasswordDialog();
    const struct {
        const char* name;
        WORD key;
    } kKeys[] = {{"Tab", VK_TAB}, {"Shift+Tab", VK_TAB}, {"Left", VK_LEFT},
                 {"Right", VK_RIGHT}, {"Up", VK_UP}, {"Down", VK_DOWN}};
    const std::string table = Expected("<" + file);
    std::size_t start = 0;
    while (start < table.size()) {
        const std::size_t end = std::min(table.find('\n', start), table.size());
        std::string line = table.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::string name = line.substr(0, line.find(' '));
        WORD key = 0;
        for (const auto& known : kKeys)
            if (name == known.name) key = known.key;
        if (!key) Fail("unknown key " + name);
        const bool shift = name.rfind("Shift+", 0) == 0;
        // The dialog's own loop reads the keys, as it reads a keyboard's:
        // posted to the focused control, with Shift held for Shift+Tab
        // until the dialog has taken them, however long that takes.
        HWND focus = SteadyFocus(dialog);
        BYTE state[256];
        const DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
        AttachThreadInput(GetCurrentThreadId(), thread, TRUE);
        GetKeyboardState(state);
        state[VK_SHIFT] = shift ? 0x80 : 0;
        SetKeyboardState(state);
        const LPARAM scan = LPARAM(MapVirtualKeyA(key, 0)) << 16;
        PostMessageA(focus, WM_KEYDOWN, key, scan | 1);
        PostMessageA(focus, WM_KEYUP, key, scan | 0xC0000001);
        WaitUntilHandled(dialog);
        state[VK_SHIFT] = 0;
        SetKeyboardState(state);
        AttachThreadInput(GetCurrentThreadId(), thread, FALSE);
        const std::string now = name + " " + std::to_string(GetDlgCtrlID(SteadyFocus(dialog))) + " " +
                                std::to_string(SendMessageA(Control(dialog, 101), BM_GETCHECK, 0, 0)) + " " +
                                std::to_string(SendMessageA(Control(dialog, 102), BM_GETCHECK, 0, 0));
        if (now != line) Fail("after " + name + " the dialog is at \"" + now + "\", not \"" + line + "\"");
    }
}

// For what may end either way: a box, or orv's end without one.
void Maybe(const std::string& value) {
    const auto [caption, text] = Split(value);
    for (DWORD waited = 0; waited < kWaitMs; waited += kPollMs) {
        if (FindOrvDialog(caption.c_str())) {
            ExpectBox(value);
            std::printf("shown %s\n", caption.c_str());
            return;
        }
        if (!OrvRunning()) return;
        Sleep(kPollMs);
    }
    Fail("orv neither ended nor showed \"" + caption + "\"");
}

// Wine, without a window manager, makes a program's first window active
// before it makes it the foreground window, and tells the window only the
// first (WM_NCACTIVATE says "not the foreground"): the window has the
// keyboard (typed keys reach it without a click), but its caption is drawn
// as inactive. Later windows it draws as they are. For a picture of what a
// person sees, the foreground window of orv's is told again what it is.
void RedrawActivation() {
    HWND active = GetForegroundWindow();
    if (active && IsOrvs(active)) SendMessageA(active, WM_NCACTIVATE, TRUE, 0);
}

void MakeFile(const std::string& file) {
    HANDLE marker = CreateFileW(Wide(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (marker == INVALID_HANDLE_VALUE) Fail("can't create " + file);
    CloseHandle(marker);
}

void Hold(const std::string& file) {
    RedrawActivation();
    MakeFile(file);
    for (DWORD waited = 0; GetFileAttributesW(Wide(file).c_str()) != INVALID_FILE_ATTRIBUTES; waited += kPollMs) {
        if (waited > 4 * kWaitMs) Fail("nobody removed " + file);
        Sleep(kPollMs);
    }
}

// ---- The progress window ------------------------------------------------

const char kProgressCaption[] = "Coding:";
const int kProgressSource = 202, kProgressTarget = 204, kProgressBar = 205, kProgressDone = 206;

std::string ClassOf(HWND window) {
    char name[256] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

// Whether shown is name, or name with its middle cut out: a start of it,
// "...", an end of it.
// (The start kept may end in a dot of the name's own.)
bool IsMiddleCut(const std::string& shown, const std::string& name) {
    if (shown == name) return true;
    for (std::size_t dots = shown.find("..."); dots != std::string::npos; dots = shown.find("...", dots + 1)) {
        if (dots == 0 || dots + 3 == shown.size()) continue;
        const std::string front = shown.substr(0, dots), back = shown.substr(dots + 3);
        if (front.size() + back.size() < name.size() && name.compare(0, front.size(), front) == 0 &&
            name.compare(name.size() - back.size(), back.size(), back) == 0)
            return true;
    }
    return false;
}

// The rightmost column that holds a pixel of text (dark on the light
// background) in the box of dc, counted from its left; -1 for none.
int LastInkedColumn(HDC dc, const RECT& box) {
    int last = -1;
    for (int x = box.left; x < box.right; ++x)
        for (int y = box.top; y < box.bottom; ++y) {
            const COLORREF pixel = GetPixel(dc, x, y);
            if (pixel != CLR_INVALID && GetRValue(pixel) + GetGValue(pixel) + GetBValue(pixel) < 3 * 110) {
                last = x - box.left;
                break;
            }
        }
    return last;
}

struct Drawn {
    int width;      // the text's width in the window's font
    int room;       // the control's
    int whole;      // its last column of ink, drawn on its own
    int onScreen;   // and as the control shows it
};

// The control's text measured and drawn in the window's font, and as the
// screen shows it. The font is made here as the system makes a dialog's
// (its template names it: 8 points of "MS Sans Serif"): another process's
// font handle means nothing in this one.
Drawn DrawnText(HWND control) {
    wchar_t text[4096] = L"";
    const int length = GetWindowTextW(control, text, 4096);
    Drawn drawn{};
    RECT client{};
    GetClientRect(control, &client);
    drawn.room = int(client.right - client.left);
    HDC dc = GetDC(control);
    HFONT font = CreateFontW(-MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP picture = CreateCompatibleBitmap(dc, 2000, client.bottom);
    HGDIOBJ oldPicture = SelectObject(memory, picture), oldFont = SelectObject(memory, font);
    SIZE size{};
    GetTextExtentPoint32W(memory, text, length, &size);
    drawn.width = int(size.cx);
    const RECT all = {0, 0, 2000, client.bottom};
    FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    TextOutW(memory, 0, 0, text, length);
    drawn.whole = LastInkedColumn(memory, all);
    SelectObject(memory, oldFont);
    SelectObject(memory, oldPicture);
    DeleteObject(picture);
    DeleteDC(memory);
    DeleteObject(font);
    ReleaseDC(control, dc);
    RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Sleep(kSettleMs);
    RECT box{};
    GetWindowRect(control, &box);
    HDC screen = GetDC(nullptr);
    drawn.onScreen = LastInkedColumn(screen, box);
    ReleaseDC(nullptr, screen);
    return drawn;
}

// A name in the window: whole, or cut in the middle to what its control
// draws whole.
void CheckName(HWND window, int id, const std::string& name, const std::string& which) {
    HWND control = Control(window, id);
    const std::string shown = TextOf(control);
    if (!IsMiddleCut(shown, name)) Fail("the progress window names the " + which + " \"" + shown + "\"");
    // Drawn whole: it fits, and the screen shows its last letter as far as
    // it goes on its own.
    const Drawn drawn = DrawnText(control);
    if (drawn.width > drawn.room)
        Fail("the " + which + "'s name takes " + std::to_string(drawn.width) + " pixels of " + std::to_string(drawn.room));
    if (drawn.onScreen != drawn.whole)
        Fail("the " + which + "'s name is drawn up to column " + std::to_string(drawn.onScreen) + ", not " +
             std::to_string(drawn.whole) + ": a letter is cut off");
    std::fprintf(stderr, "%s: \"%s\", %d of %d pixels, drawn up to column %d\n", which.c_str(), shown.c_str(),
                 drawn.width, drawn.room, drawn.onScreen);
}

void CheckProgress(const std::string& value) {
    const auto [source, target] = Split(value);
    HWND window = WaitForDialog(kProgressCaption);
    CheckName(window, kProgressSource, source, "source");
    CheckName(window, kProgressTarget, target, "target");
    // A close box and a minimize box, and nothing to make it larger.
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    if ((style & (WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) != (WS_SYSMENU | WS_MINIMIZEBOX))
        Fail("the progress window's caption boxes are not close and minimize (style " + std::to_string(style) + ")");
    HWND bar = Control(window, kProgressBar);
    if (ClassOf(bar) != "msctls_progress32") Fail("the progress bar is a " + ClassOf(bar));
    if (TextOf(Control(window, IDCANCEL)) != "Cancel") Fail("the progress window's button says " + TextOf(Control(window, IDCANCEL)));
    // The count of bytes coded so far moves on while it is open.
    const std::string before = TextOf(Control(window, kProgressDone));
    for (DWORD waited = 0; TextOf(Control(window, kProgressDone)) == before; waited += kPollMs) {
        if (waited > kWaitMs) Fail("the progress window stays at \"" + before + "\"");
        Sleep(kPollMs);
    }
    std::fprintf(stderr, "progress: \"%s\", bar at %ld\n", TextOf(Control(window, kProgressDone)).c_str(),
                 long(SendMessageA(bar, PBM_GETPOS, 0, 0)));
}

void AskToStop(HWND window, const std::string& how) {
    if (how == "button") {
        Click(window, IDCANCEL);
    } else if (how == "escape") {
        HWND button = Control(window, IDCANCEL);
        PostMessageA(button, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        PostMessageA(button, WM_KEYUP, VK_ESCAPE, 0xC0010001);
    } else if (how == "enter") {
        // Cancel is the window's default button, so Enter presses it too.
        HWND button = Control(window, IDCANCEL);
        PostMessageA(button, WM_KEYDOWN, VK_RETURN, 0x001C0001);
        PostMessageA(button, WM_KEYUP, VK_RETURN, 0xC01C0001);
    } else if (how == "close") {
        PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else if (how == "wm-close") {
        PostMessageA(window, WM_CLOSE, 0, 0);
    } else {
        Fail("unknown way to stop: " + how);
    }
}

void StopProgress(const std::string& how) {
    HWND window = WaitForDialog(kProgressCaption);
    AskToStop(window, how);
    WaitUntilGone(window, "the progress window");
}

void StallProgress(const std::string& value) {
    const auto [how, file] = Split(value);
    HWND window = WaitForDialog(kProgressCaption);
    MakeFile(file);
    // The window's texts are read from the system, not asked of orv, which
    // does not answer while it waits.
    std::string shown = TextOf(Control(window, kProgressDone));
    for (DWORD still = 0, waited = 0; still < 500; still += kPollMs, waited += kPollMs) {
        if (waited > kWaitMs) Fail("the progress window's count never stood still");
        Sleep(kPollMs);
        const std::string now = TextOf(Control(window, kProgressDone));
        if (now != shown) still = 0;
        shown = now;
    }
    AskToStop(window, how);
    Sleep(kSettleMs);
    if (!IsWindow(window) || !IsWindowVisible(window)) Fail("the progress window closed while the source stalled");
    if (!DeleteFileW(Wide(file).c_str())) Fail("can't remove " + file);
    WaitUntilGone(window, "the progress window");
}

void TerminateAt(const std::string& value) {
    const auto [file, bytes] = Split(value);
    const unsigned long long wanted = std::stoull(bytes);
    for (DWORD waited = 0;; waited += kPollMs) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (GetFileAttributesExW(Wide(file).c_str(), GetFileExInfoStandard, &data) &&
            ((unsigned long long)data.nFileSizeHigh << 32 | data.nFileSizeLow) >= wanted)
            break;
        if (!OrvRunning())
            Fail("orv ended with status " + std::to_string(OrvStatus()) + " before " + file + " held " + bytes + " bytes");
        if (waited > kWaitMs) Fail(file + " never held " + bytes + " bytes");
        Sleep(kPollMs);
    }
    // A status orv never ends with itself (it gives 0 or 1): the one a shell
    // gives a program killed by SIGKILL, so that the tables say one status
    // for the killed runs of both builds.
    if (!TerminateProcess(orv.hProcess, 128 + 9)) Fail("can't end orv");
    WaitForSingleObject(orv.hProcess, kWaitMs);
}

void FinishProgress() {
    HWND window = WaitForDialog(kProgressCaption);
    for (DWORD waited = 0; IsWindow(window) && IsWindowVisible(window); waited += kPollMs) {
        if (waited > endWaitMs) Fail("the progress window did not close by itself");
        Sleep(kPollMs);
    }
}

void Step(const std::string& step) {
    const std::size_t equals = step.find('=');
    const std::string name = step.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : step.substr(equals + 1);
    if (name == "box") ExpectBox(value);
    else if (name == "answer") Answer(value);
    else if (name == "fits") CheckFits(value);
    else if (name == "initial") CheckInitial();
    else if (name == "password") TypePassword(value);
    else if (name == "type") TypeKeys(value);
    else if (name == "paste") PastePassword(value);
    else if (name == "maybe") Maybe(value);
    else if (name == "walk") Walk(value);
    else if (name == "check") Check(std::stoi(value));
    else if (name == "length") CheckLength(value);
    else if (name == "refuse") Refuse();
    else if (name == "ok") PressOk();
    else if (name == "okrefused") PressOkRefused(value);
    else if (name == "choose") Choose(value);
    else if (name == "cancel") CancelChooser(value);
    else if (name == "refused") Refused(value);
    else if (name == "hold") Hold(value);
    else if (name == "wait") WaitForDialog(value);
    else if (name == "patience") endWaitMs = DWORD(std::stoul(value)) * 1000;
    else if (name == "progress") CheckProgress(value);
    else if (name == "stop") StopProgress(value);
    else if (name == "finish") FinishProgress();
    else if (name == "stall") StallProgress(value);
    else if (name == "terminate") TerminateAt(value);
    else if (name == "held") return;  // taken before the start
    else Fail("unknown step " + step);
}

// After the last step orv must end by itself, showing nothing more.
DWORD WaitForEnd() {
    for (DWORD waited = 0; waited < endWaitMs; waited += kPollMs) {
        if (WaitForSingleObject(orv.hProcess, kPollMs) == WAIT_OBJECT_0) return OrvStatus();
        if (HWND window = FindOrvDialog(nullptr)) {
            const std::string caption = TextOf(window);
            HWND text = GetDlgItem(window, kStaticText);
            Fail("unexpected window \"" + caption + "\"" + (text ? ": " + TextOf(text) : std::string()));
        }
    }
    Fail("orv did not end");
}

void Start(const std::string& program, const std::string& tail) {
    const std::wstring line = Wide(!tail.empty() && tail[0] == '=' ? tail.substr(1) : "\"" + program + "\" " + tail);
    std::vector<wchar_t> writable(line.begin(), line.end());
    writable.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(Wide(program).c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &orv))
        Fail("can't start " + program + ": error " + std::to_string(GetLastError()));
    CloseHandle(orv.hThread);
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** wideArgs = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> argv;
    for (int i = 0; i < argc; ++i) argv.push_back(Utf8(wideArgs[i]));
    LocalFree(wideArgs);
    if (argc < 3) {
        std::fprintf(stderr, "usage: orv_driver ORV_EXE COMMAND_TAIL [STEP...]\n");
        return 100;
    }
    try {
        for (int i = 3; i < argc; ++i) {
            if (argv[i].rfind("held=", 0) != 0) continue;
            const HANDLE held = CreateFileW(Wide(argv[i].substr(5)).c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
            if (held == INVALID_HANDLE_VALUE) Fail("can't hold " + argv[i].substr(5));
        }
        Start(argv[1], argv[2]);
        for (int i = 3; i < argc; ++i) Step(argv[i]);
        const DWORD status = WaitForEnd();
        std::printf("orv ended with status %lu\n", status);
        return int(status);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "orv_driver: %s\n", failure.what.c_str());
        if (orv.hProcess && OrvRunning()) {
            TerminateProcess(orv.hProcess, 99);
            WaitForSingleObject(orv.hProcess, kWaitMs);
        }
        return 100;
    }
}
