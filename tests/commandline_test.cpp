// The command-line rules: the program's name cut off, the four words, the
// mode letter and the password word's forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/commandline.h"

namespace {

TEST(CommandTail, CutsTheProgramsName) {
    struct Case {
        const char* line;
        const char* tail;
    } cases[] = {
        {"orv e a b #pw", "e a b #pw"},
        {"  \t orv.exe   e a", "e a"},
        {"\"C:\\Program Files\\orv.exe\" e a", "e a"},
        {"\"C:\\orv.exe\"e a", "e a"},             // the closing quote ends the name
        {"\"unclosed name e a", ""},               // runs to the end
        {"\"tab\tstops e a", "stops e a"},         // a tab ends a quoted name too
        {"orv", ""},
        {"", ""},
        {"orv\te", "e"},
        {"orv \"quoted word\"", "\"quoted word\""},
    };
    for (const Case& c : cases) EXPECT_STREQ(CommandTail(c.line), c.tail) << c.line;
}

struct Words {
    int count;
    std::string mode, filename, filename2, passpath;
};

Words Scan(const std::string& tail) {
    RunSettings settings{};
    const int count = ScanWords(tail.c_str(), settings);
    return {count, settings.mode, settings.filename, settings.filename2, settings.passpath};
}

TEST(ScanWords, SplitsOnAnyWhiteSpace) {
    struct Case {
        const char* tail;
        int count;
        const char* mode;
        const char* filename;
        const char* filename2;
        const char* passpath;
    } cases[] = {
        {"e a b #pw", 4, "e", "a", "b", "#pw"},
        {"  d\ta\r\nb\v\f@k  ", 4, "d", "a", "b", "@k"},
        {"e a b #pw and more words", 4, "e", "a", "b", "#pw"},
        {"e a", 2, "e", "a", "", ""},
        {"e", 1, "e", "", "", ""},
        {"", 0, "", "", "", ""},
        {" \t\r\n ", 0, "", "", "", ""},
        {"e \"my file\" b", 4, "e", "\"my", "file\"", "b"},  // quotes are ordinary characters
        {"encode a b", 3, "enco", "a", "b", ""},             // the mode keeps its first 4
        {"e \xE9t\xE9 b", 3, "e", "\xE9t\xE9", "b", ""},     // high bytes are not white space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        const Words w = Scan(c.tail);
        EXPECT_EQ(w.count, c.count);
        EXPECT_EQ(w.mode, c.mode);
        EXPECT_EQ(w.filename, c.filename);
        EXPECT_EQ(w.filename2, c.filename2);
        EXPECT_EQ(w.passpath, c.passpath);
    }
}

// A word never runs past its field. A path that does not fit is refused
// (left empty, so it names no file), never cut into another name.
TEST(ScanWords, WordsLongerThanTheirFields) {
    const std::string fits(1023, 'p');
    const std::string tooLong(1024, 'p');

    EXPECT_EQ(Scan("e " + fits + " b").filename, fits);
    EXPECT_EQ(Scan("e " + tooLong + " b").filename, "");
    EXPECT_EQ(Scan("e " + tooLong + " b").filename2, "b");
    EXPECT_EQ(Scan("e a " + tooLong).filename2, "");
    EXPECT_EQ(Scan("e a b @" + tooLong).passpath, "@");
    EXPECT_EQ(Scan("e a b @" + fits.substr(1)).passpath, "@" + fits.substr(1));
    EXPECT_EQ(Scan("e a b #" + tooLong).passpath, "#" + tooLong.substr(0, 1022));
    EXPECT_EQ(Scan(std::string(5000, 'e') + " a").mode, "eeee");
    EXPECT_EQ(Scan(std::string(5000, 'e') + " a").filename, "a");
}

TEST(ScanWords, LongModeLeavesTheOtherFieldsUntouched) {
    RunSettings settings{};
    std::memset(&settings, 0x5A, sizeof settings);
    settings.encode = 7;
    ScanWords("encode", settings);
    EXPECT_STREQ(settings.mode, "enco");
    EXPECT_EQ(settings.filename[0], 0x5A);
    EXPECT_EQ(settings.encode, 7);
}

TEST(ModeEncodes, OnlyALowerCaseE) {
    EXPECT_EQ(ModeEncodes("e"), 1);
    EXPECT_EQ(ModeEncodes("enc"), 1);
    for (const char* mode : {"d", "E", "x", "", "-e"}) EXPECT_EQ(ModeEncodes(mode), 0) << mode;
}

TEST(PassWordForm, Forms) {
    struct Case {
        const char* word;
        PassForm form;
    } cases[] = {
        {"-", PassForm::Dialog}, {"-x", PassForm::None}, {"--", PassForm::None},
        {"#", PassForm::Text},   {"#pw", PassForm::Text}, {"@", PassForm::File},
        {"@k", PassForm::File},  {"k", PassForm::None},  {"", PassForm::None},
    };
    for (const Case& c : cases) EXPECT_EQ(PassWordForm(c.word), c.form) << c.word;
}

}  // namespace
