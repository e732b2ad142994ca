// Dialog templates as data, for the Linux layer that draws them. They come
// from the same lines that the Windows resource script compiles.
#pragma once

#include "platform.h"

struct DialogItem {
    int id;
    const char* windowClass;  // "EDIT", "BUTTON", "STATIC" or PROGRESS_CLASSA
    const char* text;
    short x, y, width, height;  // dialog units
    DWORD style;
};

struct DialogTemplate {
    int id;
    short x, y, width, height;
    DWORD style;
    DWORD exStyle;
    const char* caption;
    int points;
    const char* font;
    const DialogItem* items;  // in tab order
    int itemCount;
};

// The template that name (a MAKEINTRESOURCE number) stands for, or null.
const DialogTemplate* FindDialogTemplate(LPCSTR name);

// Where the control id is in layout.items, or -1 when it has none.
int ItemIndex(const DialogTemplate& layout, int id);

bool IsEdit(const DialogItem& item);
bool IsAutoRadio(const DialogItem& item);
bool IsPushButton(const DialogItem& item);  // default or not
bool IsStatic(const DialogItem& item);
bool IsProgressBar(const DialogItem& item);
