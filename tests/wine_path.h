// The name under which Wine shows a file of this machine to a Windows
// program: Wine's drive Z: is the Unix root, and a relative name only
// changes its slashes. (The scripts' own is windows_path in scripts/lib.sh.)
#pragma once

#include <algorithm>
#include <string>

inline std::string WinePath(std::string path) {
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}
