// Built with the Linux layer's own platform.h (the one beside
// dialog_words.h), never the system's.
#include "tests/windows/linux_table.h"

#include "platform/posix/dialog_words.h"

LinuxTemplate LinuxDialogTemplate(int id) {
    const DialogWords& words = id == IDD_PASSWORD ? kPasswordWords : kProgressWords;
    LinuxTemplate plain{words.caption, words.font, words.points, words.width, words.height, {}};
    for (const DialogPlace& item : words.items)
        if (item.text) plain.items.push_back({static_cast<unsigned long>(item.id), item.text, item.x, item.y,
                                              item.width, item.height});
    return plain;
}
