// Built with the Linux layer's own platform.h (the one beside
// dialog_template.h), never the system's.
#include "tests/windows/linux_table.h"

#include "platform/posix/dialog_template.h"

LinuxTemplate LinuxDialogTemplate(int id) {
    LinuxTemplate plain;
    const DialogTemplate* table = FindDialogTemplate(MAKEINTRESOURCE(id));
    if (!table) return plain;
    plain = {true,           table->x,       table->y,       table->width, table->height, table->style,
             table->exStyle, table->caption, table->font,    table->points, {}};
    for (int i = 0; i < table->itemCount; ++i) {
        const DialogItem& item = table->items[i];
        plain.items.push_back({static_cast<unsigned long>(item.id), item.windowClass, item.text, item.x, item.y,
                               item.width, item.height, item.style});
    }
    return plain;
}
