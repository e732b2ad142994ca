// The window and start-up services the program's shared code calls, as the
// Windows build gets them from the system, for the Linux layer that stands
// in for them: only the message box, the file chooser and the start. The
// password dialog and the progress are the layer's own (window_services.h).
#pragma once

#define WINAPI

typedef int BOOL;
typedef unsigned int UINT;
typedef unsigned long DWORD;
typedef char* LPSTR;
typedef const char* LPCSTR;

struct HWND__;
struct HINSTANCE__;
typedef HWND__* HWND;
typedef HINSTANCE__* HINSTANCE;

#define TRUE 1
#define FALSE 0
#define SW_SHOWDEFAULT 10

#define MB_OK              0x00000000L
#define MB_YESNOCANCEL     0x00000003L
#define MB_ICONINFORMATION 0x00000040L
#define MB_TYPEMASK        0x0000000FL
#define MB_ICONMASK        0x000000F0L

#define IDOK     1
#define IDCANCEL 2
#define IDYES    6
#define IDNO     7

#define OFN_HIDEREADONLY  0x00000004
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_EXPLORER      0x00080000

// Why the last chooser returned FALSE: 0 after Cancel, this when it could
// not be shown at all.
#define CDERR_DIALOGFAILURE 0xFFFF

// The record's size as the first 32-bit systems defined it.
#define OPENFILENAME_SIZE_VERSION_400 76

// The chooser's record, with the fields the program fills in.
struct OPENFILENAMEA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter;  // pairs of name and pattern, ended by an empty name
    LPSTR lpstrFile;     // in: the proposed name; out: the chosen one
    DWORD nMaxFile;      // size of lpstrFile in bytes
    LPCSTR lpstrTitle;
    DWORD Flags;
};

// The program's entry, which the layer's start-up code calls.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandTail, int show);

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
DWORD CommDlgExtendedError();
