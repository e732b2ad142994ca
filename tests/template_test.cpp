// Dialog template 1 as the Linux layer holds it: the same values as the
// lines the resource script compiles, and what the program's code looks
// for in it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "platform.h"
#include "platform/posix/dialog_template.h"
#include "res/resource.h"

namespace {

// The .inc file's own words, read as text: each DIALOG and CONTROL_ITEM
// line's arguments, style expressions worked out from the names they join.
std::vector<std::vector<std::string>> Entries(const std::string& path) {
    std::ifstream in(path);
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string text = std::regex_replace(whole.str(), std::regex(R"(/\*[\s\S]*?\*/)"), "");
    std::vector<std::vector<std::string>> entries;
    const std::regex entry(R"((DIALOG|CONTROL_ITEM)\(([^)]*)\))");
    for (auto at = std::sregex_iterator(text.begin(), text.end(), entry); at != std::sregex_iterator(); ++at) {
        std::vector<std::string> words{(*at)[1]};
        std::stringstream arguments((*at)[2].str());
        for (std::string word; std::getline(arguments, word, ',');)
            words.push_back(std::regex_replace(word, std::regex(R"(^\s+|\s+$)"), ""));
        entries.push_back(words);
    }
    return entries;
}

long Value(const std::string& expression) {
    static const std::map<std::string, long> names = {
        {"IDD_PASSWORD", IDD_PASSWORD}, {"IDE_PASSWORD", IDE_PASSWORD},
        {"IDB_ENCODE", IDB_ENCODE},     {"IDB_DECODE", IDB_DECODE},
        {"IDOK", IDOK},                 {"WS_POPUP", WS_POPUP},
        {"WS_CHILD", WS_CHILD},         {"WS_VISIBLE", WS_VISIBLE},
        {"WS_CAPTION", WS_CAPTION},     {"WS_BORDER", WS_BORDER},
        {"WS_TABSTOP", WS_TABSTOP},     {"WS_GROUP", WS_GROUP},
        {"DS_MODALFRAME", DS_MODALFRAME}, {"DS_3DLOOK", DS_3DLOOK},
        {"DS_SETFONT", DS_SETFONT},     {"DS_CONTEXTHELP", DS_CONTEXTHELP},
        {"WS_EX_DLGMODALFRAME", WS_EX_DLGMODALFRAME}, {"WS_EX_CONTEXTHELP", WS_EX_CONTEXTHELP},
        {"ES_PASSWORD", ES_PASSWORD},   {"BS_AUTORADIOBUTTON", BS_AUTORADIOBUTTON},
        {"ES_AUTOHSCROLL", ES_AUTOHSCROLL},
        {"BS_LEFTTEXT", BS_LEFTTEXT},   {"BS_PUSHBUTTON", BS_PUSHBUTTON},
        {"BS_CENTER", BS_CENTER},
    };
    long value = 0;
    std::stringstream parts(expression);
    for (std::string part; std::getline(parts, part, '|');) {
        part = std::regex_replace(part, std::regex(R"(\s+)"), "");
        const auto named = names.find(part);
        value |= named != names.end() ? named->second : std::stol(part, nullptr, 0);
    }
    return value;
}

std::string Unquoted(const std::string& word) { return word.substr(1, word.size() - 2); }

const DialogTemplate& TemplateOne() {
    const DialogTemplate* layout = FindDialogTemplate(MAKEINTRESOURCE(IDD_PASSWORD));
    if (!layout) throw std::runtime_error("no template 1");
    return *layout;
}

TEST(DialogTemplate, TableHoldsWhatTheResourceLinesSay) {
    const auto entries = Entries(ORV_TEMPLATE_SOURCE);
    const DialogTemplate& layout = TemplateOne();
    ASSERT_EQ(entries.size(), std::size_t(1 + layout.itemCount));
    const auto& d = entries[0];
    ASSERT_EQ(d.size(), 11u);
    EXPECT_EQ(Value(d[1]), layout.id);
    EXPECT_EQ((std::vector<long>{Value(d[2]), Value(d[3]), Value(d[4]), Value(d[5])}),
              (std::vector<long>{layout.x, layout.y, layout.width, layout.height}));
    EXPECT_EQ(DWORD(Value(d[6])), layout.style);
    EXPECT_EQ(DWORD(Value(d[7])), layout.exStyle);
    EXPECT_EQ(Unquoted(d[8]), layout.caption);
    EXPECT_EQ(Value(d[9]), layout.points);
    EXPECT_EQ(Unquoted(d[10]), layout.font);
    for (int i = 0; i < layout.itemCount; ++i) {
        const auto& c = entries[std::size_t(i) + 1];
        const DialogItem& item = layout.items[i];
        ASSERT_EQ(c.size(), 9u);
        EXPECT_EQ(Value(c[1]), item.id);
        EXPECT_EQ(Unquoted(c[2]), item.windowClass);
        EXPECT_EQ(Unquoted(c[3]), item.text);
        EXPECT_EQ((std::vector<long>{Value(c[4]), Value(c[5]), Value(c[6]), Value(c[7])}),
                  (std::vector<long>{item.x, item.y, item.width, item.height}));
        EXPECT_EQ(DWORD(Value(c[8])), item.style);
    }
}

// What the program's own code finds in template 1 by number: the masked
// field it reads the password from, the radio button whose state is the
// order, the other one, and OK; and no other template. The rest of the
// template is the .inc file's (above), and the Windows tests compare the
// template compiled into orv.exe with this table.
TEST(DialogTemplate, HoldsWhatThePasswordDialogLooksFor) {
    const DialogTemplate& layout = TemplateOne();
    auto find = [&](int id) -> const DialogItem* {
        for (int i = 0; i < layout.itemCount; ++i)
            if (layout.items[i].id == id) return &layout.items[i];
        return nullptr;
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
