// Both builds show the same dialogs: each template the resource compiler
// put into orv.exe has the caption, font, size, controls, texts and places
// that the Linux layer lays its windows out by. Both come from the same lines
// (res/password_dialog.inc, res/progress_dialog.inc); this checks that the
// two ways of reading them agree.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "res/resource.h"
#include "tests/windows/linux_table.h"
#include "tests/windows/template_reader.h"
#include "tests/wine_path.h"

namespace {

class BothBuilds : public ::testing::TestWithParam<int> {};

TEST_P(BothBuilds, HoldTheSameDialogTemplate) {
    HMODULE module = LoadLibraryExA(WinePath(ORV_EXE).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(GetParam()), MAKEINTRESOURCEA(5));  // RT_DIALOG
    ASSERT_NE(found, nullptr);
    TemplateReader reader(static_cast<const char*>(LockResource(LoadResource(module, found))), SizeofResource(module, found));
    const LinuxTemplate table = LinuxDialogTemplate(GetParam());

    ASSERT_EQ(reader.Get<WORD>(), 1);  // DIALOGEX
    ASSERT_EQ(reader.Get<WORD>(), 0xFFFF);
    reader.Get<DWORD>();  // help context
    reader.Get<DWORD>();  // extended style
    reader.Get<DWORD>();  // style
    const WORD count = reader.Get<WORD>();
    EXPECT_EQ(count, table.items.size());
    reader.Get<short>();  // x
    reader.Get<short>();  // y
    EXPECT_EQ(reader.Get<short>(), table.width);
    EXPECT_EQ(reader.Get<short>(), table.height);
    EXPECT_EQ(reader.NameOrNumber(), "");  // no menu
    EXPECT_EQ(reader.NameOrNumber(), "");  // the standard class
    EXPECT_EQ(reader.Text(), table.caption);
    EXPECT_EQ(reader.Get<WORD>(), table.points);
    reader.Get<WORD>();  // weight
    reader.Get<BYTE>();  // italic
    reader.Get<BYTE>();  // character set
    EXPECT_EQ(reader.Text(), table.font);
    for (std::size_t i = 0; i < std::min<std::size_t>(count, table.items.size()); ++i) {
        const LinuxItem& item = table.items[i];
        reader.AlignToDword();
        reader.Get<DWORD>();                 // help context
        reader.Get<DWORD>();                 // extended style
        reader.Get<DWORD>();                 // style
        EXPECT_EQ(reader.Get<short>(), item.x) << item.text;
        EXPECT_EQ(reader.Get<short>(), item.y) << item.text;
        EXPECT_EQ(reader.Get<short>(), item.width) << item.text;
        EXPECT_EQ(reader.Get<short>(), item.height) << item.text;
        EXPECT_EQ(reader.Get<DWORD>(), item.id) << item.text;
        reader.NameOrNumber();               // class
        EXPECT_EQ(reader.NameOrNumber(), item.text);
        const WORD extra = reader.Get<WORD>();
        for (WORD b = 0; b < extra; ++b) reader.Get<BYTE>();
    }
    FreeLibrary(module);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, BothBuilds, ::testing::Values(IDD_PASSWORD, IDD_PROGRESS),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == IDD_PASSWORD ? std::string("Password") : std::string("Progress");
                         });

}  // namespace
