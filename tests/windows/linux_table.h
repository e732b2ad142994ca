// The Linux layer's table of a dialog template, in plain types: its own
// declarations of the window constants and the system's can't meet in one
// file, and it is their values that must agree.
#pragma once

#include <string>
#include <vector>

struct LinuxItem {
    unsigned long id;
    std::string windowClass, text;
    short x, y, width, height;
    unsigned long style;
};

struct LinuxTemplate {
    bool found = false;
    short x, y, width, height;
    unsigned long style, exStyle;
    std::string caption, font;
    int points;
    std::vector<LinuxItem> items;
};

LinuxTemplate LinuxDialogTemplate(int id);
