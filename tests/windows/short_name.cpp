// Prints the short (8.3) name the system gives a path, so that a test can
// name a file both ways:   short_name PATH
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    char shortName[MAX_PATH];
    const DWORD length = GetShortPathNameA(argv[1], shortName, sizeof shortName);
    if (length == 0 || length >= sizeof shortName) return 1;
    std::printf("%s\n", shortName);
    return 0;
}
