// The window libraries (user32, comdlg32, comctl32) are imported only when
// their first function is called (delay-loaded imports; CMakeLists.txt), so
// that a run that shows no window starts like a console tool. Should one of
// them fail to load then, or lack a function, the call answers what the
// system's own call answers when it fails, and the program goes on as after
// any failed window: a dialog that could not be asked stops the run with its
// message, a chooser that could not be shown ends it as a failure, a box
// shows nothing. The functions and their failures are listed once, in
// delayed.inc.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <delayimp.h>

#include <cstring>

namespace {

struct DelayedFailure {
    const char* name;
    FARPROC answer;  // the function's stand-in, of the function's own type
};

// What a failed call leaves in its arguments: a text buffer (pointer, size)
// holds the empty text, as after the system's own failure; other arguments
// are left alone.
template <class Text>
void LeaveEmpty(Text* buffer, int size) {
    if (buffer && size > 0) buffer[0] = Text();
}
template <class... Arguments>
void LeaveEmptyText(Arguments...) {}
void LeaveEmptyText(HWND, int, LPSTR buffer, int size) { LeaveEmpty(buffer, size); }
void LeaveEmptyText(HWND, int, LPWSTR buffer, int size) { LeaveEmpty(buffer, size); }
void LeaveEmptyText(HWND, LPSTR buffer, int size) { LeaveEmpty(buffer, size); }

// The stand-in for a function of type Function that fails, answering
// Answer; called as the system calls it (stdcall: it takes its arguments
// off the stack, their bytes counted in its decorated name).
template <class Function>
struct Failing;
template <class Result, class... Arguments>
struct Failing<Result(WINAPI*)(Arguments...)> {
    static constexpr int kArgumentBytes = (0 + ... + int((sizeof(Arguments) + 3) / 4 * 4));
    template <long long Answer>
    static Result WINAPI Call(Arguments... arguments) {
        LeaveEmptyText(arguments...);
        return (Result)(INT_PTR)Answer;
    }
};

// A function's address as the helper hands it on, whatever its type.
template <class Function>
FARPROC AsFarProc(Function* function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

// The bytes in a row, which name the function's stub, are those of its
// arguments as declared.
#define DELAYED(library, function, bytes, answer) \
    static_assert(Failing<decltype(&::function)>::kArgumentBytes == bytes, #function ": not " #bytes " bytes");
#include "platform/win32/delayed.inc"
#undef DELAYED

#define DELAYED(library, function, bytes, answer) \
    {#function, AsFarProc(Failing<decltype(&::function)>::Call<(long long)(answer)>)},
const DelayedFailure kFailed[] = {
#include "platform/win32/delayed.inc"
};
#undef DELAYED

// The failure of the function of that name; null for one not listed.
const DelayedFailure* FailureOf(const char* function) {
    for (const DelayedFailure& failed : kFailed)
        if (std::strcmp(failed.name, function) == 0) return &failed;
    return nullptr;
}

}  // namespace

// GNU ld leaves out an import library's stub for a function that the
// program only calls through its import address (as every call declared
// dllimport does), and a delay-loaded import's address starts out pointing
// into that stub. Naming each stub here keeps it.
#define DELAYED(library, function, bytes, answer) extern "C" void Stub##function() asm("_" #function "@" #bytes);
#include "platform/win32/delayed.inc"
#undef DELAYED

#define DELAYED(library, function, bytes, answer) Stub##function,
extern "C" __attribute__((used)) void (*const orvDelayedStubs[])() = {
#include "platform/win32/delayed.inc"
};
#undef DELAYED

// dlltool puts each library's delay-import descriptor in a .text$2
// section, which the linker lays side by side, sorted by name; it does not
// fill the PE header's delay-import directory, through which other tools
// see what the program imports so. These mark where the descriptors begin
// and end; the end is the all-zero descriptor that ends such a list, and
// set-delay-directory points the directory at them after the link.
asm(".section \".text$1~\", \"xr\"\n"
    "\t.balign 4\n"
    "\t.globl _orvDelayImportsBegin\n"
    "_orvDelayImportsBegin:\n"
    ".section \".text$2~\", \"xr\"\n"
    "\t.balign 4\n"
    "\t.globl _orvDelayImportsEnd\n"
    "_orvDelayImportsEnd:\n"
    "\t.fill 32, 1, 0\n"
    "\t.text\n");

namespace {

FARPROC WINAPI ImportFailed(unsigned notice, PDelayLoadInfo info) {
    switch (notice) {
    case dliFailLoadLib:
        // A module that exports nothing: each function of the missing
        // library then fails to be found, and gets its failure below.
        return reinterpret_cast<FARPROC>(GetModuleHandleA(nullptr));
    case dliFailGetProc:
        if (!info->dlp.fImportByName) return nullptr;
        if (const DelayedFailure* failed = FailureOf(info->dlp.szProcName)) return failed->answer;
        return nullptr;
    }
    return nullptr;
}

}  // namespace

// The delay-load helper asks this hook before it gives up on a call.
extern "C" {
PfnDliHook __pfnDliFailureHook2 = ImportFailed;
}
