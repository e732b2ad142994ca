// The window and start-up services the program calls, as the Windows build
// gets them from the system, written for the Linux layer that stands in for
// them. Names, types and values are the ones the program's code uses; only
// what it uses is here.
#pragma once

#include <cstdint>

#define WINAPI
#define CALLBACK

typedef int BOOL;
typedef unsigned int UINT;
typedef unsigned long DWORD;
typedef std::uintptr_t WPARAM;
typedef std::intptr_t LPARAM;
typedef std::intptr_t INT_PTR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef unsigned short WORD;
typedef std::intptr_t LRESULT;

struct HWND__;
struct HINSTANCE__;
typedef HWND__* HWND;
typedef HINSTANCE__* HINSTANCE;

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

#define TRUE 1
#define FALSE 0

#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#define IS_INTRESOURCE(p) ((reinterpret_cast<std::uintptr_t>(p) >> 16) == 0)
#define LOWORD(l) (static_cast<WORD>(static_cast<std::uintptr_t>(l) & 0xFFFF))
#define HIWORD(l) (static_cast<WORD>((static_cast<std::uintptr_t>(l) >> 16) & 0xFFFF))
#define MAKEWPARAM(low, high) (static_cast<WPARAM>((static_cast<DWORD>(low) & 0xFFFF) | ((static_cast<DWORD>(high) & 0xFFFF) << 16)))

#define SW_SHOWDEFAULT 10

// Message boxes
#define MB_OK              0x00000000L
#define MB_YESNOCANCEL     0x00000003L
#define MB_ICONINFORMATION 0x00000040L
#define MB_TYPEMASK        0x0000000FL
#define MB_ICONMASK        0x000000F0L

#define IDOK     1
#define IDCANCEL 2
#define IDYES    6
#define IDNO     7

// Dialog messages and button states
#define WM_INITDIALOG 0x0110
#define WM_COMMAND    0x0111
#define BST_UNCHECKED 0
#define BST_CHECKED   1
#define EN_CHANGE     0x0300
#define BN_CLICKED    0x0000

#define WM_USER       0x0400

// Window, dialog and control styles (dialog templates)
#define WS_POPUP            0x80000000L
#define WS_CHILD            0x40000000L
#define WS_VISIBLE          0x10000000L
#define WS_CAPTION          0x00C00000L
#define WS_BORDER           0x00800000L
#define WS_SYSMENU          0x00080000L
#define WS_GROUP            0x00020000L
#define WS_MINIMIZEBOX      0x00020000L  // a window's, where a control's is WS_GROUP
#define WS_TABSTOP          0x00010000L
#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_CONTEXTHELP   0x00000400L
#define DS_3DLOOK           0x0004L
#define DS_SETFONT          0x0040L
#define DS_MODALFRAME       0x0080L
#define DS_CENTER           0x0800L
#define DS_CONTEXTHELP      0x2000L
#define ES_PASSWORD         0x0020L
#define ES_AUTOHSCROLL      0x0080L
#define BS_PUSHBUTTON       0x00000000L
#define BS_DEFPUSHBUTTON    0x00000001L
#define BS_AUTORADIOBUTTON  0x00000009L
#define BS_TYPEMASK         0x0000000FL
#define BS_LEFTTEXT         0x00000020L
#define BS_CENTER           0x00000300L
#define SS_LEFT             0x00000000L
#define SS_NOPREFIX         0x00000080L
#define SS_PATHELLIPSIS     0x00008000L

// The progress bar, a common control
#define PROGRESS_CLASSA    "msctls_progress32"

// The file-open chooser
#define OFN_HIDEREADONLY   0x00000004
#define OFN_PATHMUSTEXIST  0x00000800
#define OFN_FILEMUSTEXIST  0x00001000
#define OFN_EXPLORER       0x00080000

// Why the last chooser returned FALSE: 0 after Cancel, this when it could
// not be shown at all.
#define CDERR_DIALOGFAILURE 0xFFFF

// The record's size as the first 32-bit systems defined it; every later one accepts it.
#define OPENFILENAME_SIZE_VERSION_400 76

struct OPENFILENAMEA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter;        // pairs of name and pattern, ended by an empty name
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPSTR lpstrFile;           // in: the proposed name; out: the chosen one
    DWORD nMaxFile;            // size of lpstrFile in bytes
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    void* lpfnHook;
    LPCSTR lpTemplateName;
};
typedef OPENFILENAMEA OPENFILENAME;

// The program's entry, which the layer's start-up code calls.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandTail, int show);

HINSTANCE GetModuleHandleA(LPCSTR moduleName);
int lstrlenA(LPCSTR text);

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC dialogProc, LPARAM initParam);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL EndDialog(HWND dialog, INT_PTR result);

BOOL GetOpenFileNameA(OPENFILENAMEA* choice);
DWORD CommDlgExtendedError();
