// The words of the Windows program's two dialogs, their font and where they
// stand, from the lines its resource script is compiled from, so that the
// terminal and the desktop say what its windows say, in the same places.
#pragma once

#include "platform.h"  // IDOK and IDCANCEL
#include "res/resource.h"

struct DialogPlace {
    int id;
    const char* text;
    short x, y, width, height;  // dialog units
};

struct DialogWords {
    const char* caption;
    const char* font;
    short points;
    short width, height;  // dialog units
    DialogPlace items[8];  // in tab order, then empty

    constexpr const DialogPlace& Item(int id) const {
        for (const DialogPlace& item : items)
            if (item.id == id) return item;
        return items[7];
    }
};

#define DIALOG(id, x, y, width, height, style, exstyle, caption, points, font) {caption, font, points, width, height, {
#define CONTROL_ITEM(id, windowClass, text, x, y, width, height, style) {id, text, x, y, width, height},
#define END_DIALOG }}
inline constexpr DialogWords kPasswordWords =
#include "res/password_dialog.inc"
    ;
inline constexpr DialogWords kProgressWords =
#include "res/progress_dialog.inc"
    ;
#undef DIALOG
#undef CONTROL_ITEM
#undef END_DIALOG

static_assert(kPasswordWords.items[7].text == nullptr && kProgressWords.items[7].text == nullptr,
              "a template with more controls than DialogWords holds");
