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
        int words;
        const char* word;
        bool exact;
        PassForm form;
    } cases[] = {
        {4, "-", true, PassForm::Dialog},     {4, "#", true, PassForm::Text},
        {4, "#pw", true, PassForm::Text},     {4, "@", true, PassForm::File},
        {4, "@k", true, PassForm::File},      {3, "", true, PassForm::None},  // three words: the empty password
        {2, "", true, PassForm::None},        {1, "", true, PassForm::None},
        // A fourth word of no form is refused, not taken for the empty password.
        {4, "k", true, PassForm::Unknown},    {4, "-x", true, PassForm::Unknown},
        {4, "--", true, PassForm::Unknown},   {4, "\"#pw\"", true, PassForm::Unknown},
        {4, "\"@k\"", true, PassForm::Unknown}, {4, "", true, PassForm::Unknown},  // an empty word is there
        // Not what the user typed: a "#" text is refused, and so is a "-"
        // that only looks like one; an "@" path is left to its own message.
        {4, "#pw", false, PassForm::Unusable}, {4, "#", false, PassForm::Unusable},
        {4, "-", false, PassForm::Unknown},   {4, "@k", false, PassForm::File},
        {4, "k", false, PassForm::Unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PassWordForm(c.words, c.word, c.exact), c.form) << c.words << " " << c.word << " " << c.exact;
}

// The words' places are where ScanWords takes its words from.
TEST(FindWords, WholeWordsWhereScanWordsFindsThem) {
    const std::string tail = " e\tsource  " + std::string(1100, 't') + "\r\n#" + std::string(300, 'k') + " more";
    WordSpan spans[4];
    ASSERT_EQ(FindWords(tail.c_str(), spans), 4);
    const std::string expected[] = {"e", "source", std::string(1100, 't'), "#" + std::string(300, 'k')};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(tail.substr(spans[i].start, spans[i].length), expected[i]);
    EXPECT_EQ(FindWords(" \t ", spans), 0);
}

}  // namespace
