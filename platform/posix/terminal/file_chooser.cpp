// The file chooser on the terminal: a name typed on the controlling
// terminal, refused as the system's chooser would refuse it.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/posix/descriptors.h"
#include "platform/posix/terminal/terminal.h"
#include "platform/posix/terminal/tty.h"

namespace {

bool Exists(const std::string& path, bool& isFolder) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return false;
    isFolder = S_ISDIR(info.st_mode);
    return true;
}

// Why the system's chooser would refuse name under flags, or "" if it takes it.
std::string Refusal(const std::string& name, DWORD flags) {
    const std::string shown = ShownName(name).Whole();
    bool isFolder = false;
    if (Exists(name, isFolder)) return isFolder ? shown + ": this is a folder; choose a file." : "";
    if (flags & OFN_FILEMUSTEXIST) return shown + ": file not found. Check the file name and try again.";
    bool parentIsFolder = false;
    if ((flags & OFN_PATHMUSTEXIST) && !(Exists(FolderOf(name), parentIsFolder) && parentIsFolder))
        return shown + ": folder not found. Check the path and try again.";
    return "";
}

// Why the last choice returned FALSE, as CommDlgExtendedError tells it.
DWORD lastFailure = 0;

}  // namespace

BOOL TerminalGetOpenFileName(OPENFILENAMEA* choice) {
    Terminal terminal;
    // No terminal to ask on is no Cancel: the user was never asked.
    lastFailure = CDERR_DIALOGFAILURE;
    if (!terminal.IsOpen() || !choice->lpstrFile || choice->nMaxFile == 0) return FALSE;
    lastFailure = 0;
    for (;;) {
        const std::string title = choice->lpstrTitle ? choice->lpstrTitle : "Open";
        std::string name;
        if (!terminal.Ask(title + ": ", name, true) || name.empty()) return FALSE;
        // Too long for the record: said, and asked again, as for any other
        // name the chooser can't take (the user did not choose to stop).
        const std::string refusal =
            name.size() >= choice->nMaxFile
                ? NameTooLong(choice->nMaxFile)
                : Refusal(name, choice->Flags);
        if (!refusal.empty()) {
            terminal.Write(refusal + "\n");
            continue;
        }
        std::memcpy(choice->lpstrFile, name.c_str(), name.size() + 1);
        return TRUE;
    }
}

DWORD TerminalCommDlgExtendedError() { return lastFailure; }
