// The dialog templates as the Linux layer holds them: what the program's
// code looks for in each. That the table holds what the resource compiler
// makes of the same lines, field for field, the Windows tests check
// (tests/windows/template_agree_test.cpp).
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform.h"
#include "platform/posix/dialog_template.h"
#include "res/resource.h"

namespace {

const DialogTemplate& TemplateOne() {
    const DialogTemplate* layout = FindDialogTemplate(MAKEINTRESOURCE(IDD_PASSWORD));
    if (!layout) throw std::runtime_error("no template 1");
    return *layout;
}

// What the program's own code finds in template 1 by number: the masked
// field it reads the password from, the radio button whose state is the
// order, the other one, and OK; and no other template.
TEST(DialogTemplate, HoldsWhatThePasswordDialogLooksFor) {
    const DialogTemplate& layout = TemplateOne();
    auto find = [&](int id) -> const DialogItem* {
        const int i = ItemIndex(layout, id);
        return i < 0 ? nullptr : &layout.items[i];
    };
    const DialogItem* edit = find(IDE_PASSWORD);
    ASSERT_NE(edit, nullptr);
    EXPECT_STREQ(edit->windowClass, "EDIT");
    EXPECT_TRUE(edit->style & ES_PASSWORD);
    EXPECT_TRUE(edit->style & ES_AUTOHSCROLL);  // it scrolls: typing does not stop at its width
    for (int id : {IDB_ENCODE, IDB_DECODE}) {
        const DialogItem* radio = find(id);
        ASSERT_NE(radio, nullptr) << id;
        EXPECT_STREQ(radio->windowClass, "BUTTON");
        EXPECT_EQ(radio->style & 0xF, DWORD(BS_AUTORADIOBUTTON)) << id;
    }
    const DialogItem* ok = find(IDOK);
    ASSERT_NE(ok, nullptr);
    EXPECT_STREQ(ok->windowClass, "BUTTON");
    EXPECT_EQ(ok->style & 0xF, DWORD(BS_PUSHBUTTON));
    EXPECT_EQ(FindDialogTemplate(MAKEINTRESOURCE(3)), nullptr);
    EXPECT_EQ(FindDialogTemplate("PASSWORD"), nullptr);
}

// Template 2, the progress window, as the program's window code relies on
// it: shown when made, with a close box, the two names cut to fit, the
// progress bar, and one button, Cancel, which is IDCANCEL.
TEST(DialogTemplate, TheProgressWindow) {
    const DialogTemplate* layout = FindDialogTemplate(MAKEINTRESOURCE(IDD_PROGRESS));
    ASSERT_NE(layout, nullptr);
    EXPECT_STREQ(layout->caption, "Coding:");
    EXPECT_EQ(layout->style & (WS_VISIBLE | WS_SYSMENU | WS_CAPTION), DWORD(WS_VISIBLE | WS_SYSMENU | WS_CAPTION));
    std::vector<int> cut, bars, buttons;
    for (int i = 0; i < layout->itemCount; ++i) {
        const DialogItem& item = layout->items[i];
        if (IsStatic(item) && (item.style & SS_PATHELLIPSIS)) cut.push_back(item.id);
        if (IsProgressBar(item)) bars.push_back(item.id);
        if (IsPushButton(item)) {
            buttons.push_back(item.id);
            EXPECT_STREQ(item.text, "Cancel");
        }
    }
    EXPECT_EQ(cut, (std::vector<int>{IDT_PROGRESS_SOURCE, IDT_PROGRESS_TARGET}));
    EXPECT_EQ(bars, (std::vector<int>{IDP_PROGRESS_BAR}));
    EXPECT_EQ(buttons, (std::vector<int>{IDCANCEL}));
}

}  // namespace
