// What the Linux layer reads from a dialog's template lines, in plain types:
// its own declarations of the window constants and the system's can't meet
// in one file.
#pragma once

#include <string>
#include <vector>

struct LinuxItem {
    unsigned long id;
    std::string text;
    short x, y, width, height;
};

struct LinuxTemplate {
    std::string caption, font;
    short points, width, height;
    std::vector<LinuxItem> items;
};

LinuxTemplate LinuxDialogTemplate(int id);
