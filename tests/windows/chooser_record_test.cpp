// The chooser's record holds 1024 bytes; the wide chooser behind it counts
// 1024 characters. In a code page of two bytes a character (932 here), a
// name chosen within the characters may not fit the bytes once converted:
// it is refused as a name the code page can't hold is (the file's own
// message, and the run ends with status 1), never taken for Cancel. Wine's
// own chooser dies on a path of 268 characters or more (README), so the
// choice comes from a stand-in of the wide chooser, linked in place of
// comdlg32's import: it picks its name as the system would, into the
// record it is handed.
#include <windows.h>
#include <commdlg.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/exact_text.h"

namespace {

std::wstring chosen;
bool cancelled = false;

BOOL WINAPI ChooseAsTheSystemWould(LPOPENFILENAMEW choice) {
    if (cancelled || chosen.size() >= choice->nMaxFile) return FALSE;
    std::memcpy(choice->lpstrFile, chosen.c_str(), (chosen.size() + 1) * sizeof(wchar_t));
    return TRUE;
}

}  // namespace

// What the program's calls of GetOpenFileNameW go through (its import).
extern "C" {
BOOL(WINAPI* chooserImport)(LPOPENFILENAMEW) asm("__imp__GetOpenFileNameW@4") = ChooseAsTheSystemWould;
}

namespace {

const wchar_t kHiragana = L'\u3042';  // two bytes in code page 932

struct Outcome {
    BOOL chosen;
    bool exact;
    std::string field;
};

Outcome Choose(const std::wstring& name) {
    chosen = name;
    char field[1024] = "proposed";
    OPENFILENAMEA record{};
    record.lStructSize = OPENFILENAME_SIZE_VERSION_400;
    record.lpstrFilter = "All files(*.*)\0*.*\0";
    record.lpstrFile = field;
    record.nMaxFile = sizeof field;
    record.lpstrTitle = "Open source file";
    bool exact = true;
    const BOOL answer = GetExactOpenFileName(&record, &exact);
    return {answer, exact, field};
}

TEST(ChooserRecord, ANameThatDoesNotFitOnceConvertedIsRefusedNotCancelled) {
    ASSERT_EQ(GetACP(), 932u) << "run through tests/windows/in-code-page";
    // Just within the record: 1023 bytes and the zero.
    const Outcome fits = Choose(std::wstring(511, kHiragana) + L"x");
    EXPECT_TRUE(fits.chosen);
    EXPECT_TRUE(fits.exact);
    EXPECT_EQ(fits.field.size(), 1023u);
    EXPECT_EQ(fits.field.substr(0, 2), "\x82\xa0");
    const Outcome plain = Choose(std::wstring(1023, L'a'));
    EXPECT_TRUE(plain.chosen);
    EXPECT_TRUE(plain.exact);
    EXPECT_EQ(plain.field, std::string(1023, 'a'));
    // One byte more, and far more: chosen, but not exactly, naming no file.
    for (const std::size_t characters : {512u, 600u, 1023u}) {
        SCOPED_TRACE(characters);
        const Outcome over = Choose(std::wstring(characters, kHiragana));
        EXPECT_TRUE(over.chosen);
        EXPECT_FALSE(over.exact);
        EXPECT_EQ(over.field, "");
    }
}

TEST(ChooserRecord, CancelStaysCancel) {
    cancelled = true;
    const Outcome none = Choose(L"x");
    cancelled = false;
    EXPECT_FALSE(none.chosen);
}

}  // namespace
