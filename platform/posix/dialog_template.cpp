/*
 * Includes each dialog's lines twice under different macros: first to fill an array of its
 * controls, then to make the record that points to that array. FindDialogTemplate picks a record
 * by number, ItemIndex finds a control within it, and the predicates tell controls apart by window
 * class and, for buttons, by style.
 */
#include "platform/posix/dialog_template.h"

#include <cstring>
#include <iterator>

#include "res/resource.h"

namespace {

#define DIALOG(id, x, y, width, height, style, exstyle, caption, points, font)
#define CONTROL_ITEM(id, windowClass, text, x, y, width, height, style) \
    {id, windowClass, text, x, y, width, height, DWORD(style)},
#define END_DIALOG
const DialogItem passwordItems[] = {
#include "res/password_dialog.inc"
};
const DialogItem progressItems[] = {
#include "res/progress_dialog.inc"
};
#undef DIALOG
#undef CONTROL_ITEM
#undef END_DIALOG

// END_DIALOG closes the braces opened here; it is redefined before each include so that each
// record gets its own array and count.
#define DIALOG(id, x, y, width, height, style, exstyle, caption, points, font) \
    {id, x, y, width, height, DWORD(style), DWORD(exstyle), caption, points, font,
#define CONTROL_ITEM(id, windowClass, text, x, y, width, height, style)
const DialogTemplate templates[] = {
#define END_DIALOG passwordItems, int(std::size(passwordItems))},
#include "res/password_dialog.inc"
#undef END_DIALOG
#define END_DIALOG progressItems, int(std::size(progressItems))},
#include "res/progress_dialog.inc"
#undef END_DIALOG
};
#undef DIALOG
#undef CONTROL_ITEM

bool IsButton(const DialogItem& item) { return std::strcmp(item.windowClass, "BUTTON") == 0; }

}  // namespace

const DialogTemplate* FindDialogTemplate(LPCSTR name) {
    // A pointer to text must stop here: its low 16 bits alone could match an id by chance.
    if (!IS_INTRESOURCE(name)) return nullptr;
    const int id = LOWORD(reinterpret_cast<std::uintptr_t>(name));
    for (const DialogTemplate& dialog : templates)
        if (dialog.id == id) return &dialog;
    return nullptr;
}

// When an id occurs twice, the first in tab order wins.
int ItemIndex(const DialogTemplate& layout, int id) {
    for (int i = 0; i < layout.itemCount; ++i)
        if (layout.items[i].id == id) return i;
    return -1;
}

bool IsEdit(const DialogItem& item) { return std::strcmp(item.windowClass, "EDIT") == 0; }

bool IsAutoRadio(const DialogItem& item) {
    return IsButton(item) && (item.style & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
}

bool IsPushButton(const DialogItem& item) {
    // The type is a number, not a set of flags: BS_PUSHBUTTON is 0, so the masked value is
    // compared whole.
    const DWORD type = item.style & BS_TYPEMASK;
    return IsButton(item) && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

bool IsStatic(const DialogItem& item) { return std::strcmp(item.windowClass, "STATIC") == 0; }

bool IsProgressBar(const DialogItem& item) { return std::strcmp(item.windowClass, PROGRESS_CLASSA) == 0; }
