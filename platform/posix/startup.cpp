// Start-up on Linux: the program's entry is WinMain, as on Windows. The
// arguments are joined by single blanks into the command line, so a path
// holding a blank can't be given, exactly as on Windows.
#include <cstring>
#include <string>

#include "platform.h"

namespace {

std::string commandLine;

}  // namespace

LPSTR GetCommandLineA() { return commandLine.data(); }

HINSTANCE GetModuleHandleA(LPCSTR) {
    // Only the program itself is ever asked for; any stable address will do.
    static char self;
    return reinterpret_cast<HINSTANCE>(&self);
}

int lstrlenA(LPCSTR text) { return text ? int(std::strlen(text)) : 0; }

int main(int argc, char** argv) {
    const std::string name = "orv ";
    commandLine = name;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    return WinMain(GetModuleHandleA(nullptr), nullptr, commandLine.data() + name.size(), SW_SHOWDEFAULT);
}
