// The command-line rules: the program's name cut off, the four words, the
// mode letter and the password word's forms.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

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
    PassForm form;
};

Words Stored(const CommandWords& words, const RunSettings& settings) {
    return {words.count, settings.mode, settings.filename, settings.filename2, settings.passpath, words.passForm};
}

Words Scan(const std::string& tail) {
    RunSettings settings{};
    const CommandWords words = ScanWords(tail.c_str(), settings);
    return Stored(words, settings);
}

void ExpectWords(const Words& got, const Words& expected) {
    EXPECT_EQ(got.count, expected.count);
    EXPECT_EQ(got.mode, expected.mode);
    EXPECT_EQ(got.filename, expected.filename);
    EXPECT_EQ(got.filename2, expected.filename2);
    EXPECT_EQ(got.passpath, expected.passpath);
    EXPECT_EQ(got.form, expected.form);
}

// The same words as arguments, each taken whole.
Words Store(const std::vector<std::string>& arguments) {
    std::vector<const char*> pointers;
    for (const std::string& a : arguments) pointers.push_back(a.c_str());
    RunSettings settings{};
    const CommandWords words = StoreWords(pointers.data(), int(pointers.size()), settings);
    return Stored(words, settings);
}

TEST(ScanWords, SplitsOnAnyWhiteSpace) {
    struct Case {
        const char* tail;
        Words expected;
    } cases[] = {
        {"e a b #pw", {4, "e", "a", "b", "pw", PassForm::Text}},
        {"  d\ta\r\nb\v\f@k  ", {4, "d", "a", "b", "k", PassForm::File}},
        {"e a b #pw and more words", {4, "e", "a", "b", "pw", PassForm::Text}},
        {"e a b -", {4, "e", "a", "b", "-", PassForm::Dialog}},
        {"e a b -\t", {4, "e", "a", "b", "-", PassForm::Dialog}},
        {"e a b @#k", {4, "e", "a", "b", "#k", PassForm::File}},  // the form is the word's, not the field's
        {"e a b #@k", {4, "e", "a", "b", "@k", PassForm::Text}},
        {"e a", {2, "e", "a", "", "", PassForm::None}},
        {"e", {1, "e", "", "", "", PassForm::None}},
        {"", {0, "", "", "", "", PassForm::None}},
        {" \t\r\n ", {0, "", "", "", "", PassForm::None}},
        {"e \"my file\" b", {4, "e", "\"my", "file\"", "b", PassForm::Unknown}},  // quotes are ordinary characters
        {"encode a b", {3, "enco", "a", "b", "", PassForm::None}},             // the mode keeps its first 4
        {"e \xE9t\xE9 b", {3, "e", "\xE9t\xE9", "b", "", PassForm::None}},     // high bytes are not white space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        ExpectWords(Scan(c.tail), c.expected);
    }
}

// Arguments are words as they are: blanks and all, an empty one in its
// place, none past the fourth.
TEST(StoreWords, EachArgumentIsOneWord) {
    struct Case {
        std::vector<std::string> arguments;
        Words expected;
    } cases[] = {
        {{"e", "my report.doc", "my report.orv", "#two words"}, {4, "e", "my report.doc", "my report.orv", "two words",
         PassForm::Text}},
        {{"d", " lead", "tab\there", "@key file"}, {4, "d", " lead", "tab\there", "key file", PassForm::File}},
        {{"e", "src", "", "#pw"}, {4, "e", "src", "", "pw", PassForm::Text}},
        {{""}, {1, "", "", "", "", PassForm::None}},
        {{"e", "a", "b", "#k", "more", "words"}, {4, "e", "a", "b", "k", PassForm::Text}},
        {{"e", "\"q\"", "b"}, {3, "e", "\"q\"", "b", "", PassForm::None}},
        {{"e", "a", "b", ""}, {4, "e", "a", "b", "", PassForm::Unknown}},  // an empty word is a word of no form
        {{}, {0, "", "", "", "", PassForm::None}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.size());
        ExpectWords(Store(c.arguments), c.expected);
    }
}

// Where a shell has cut the words, an unquoted "#..." may have been dropped
// as a comment: three words, or more than four, are refused as a password
// word of no form would be; the other counts keep their own rules.
TEST(RefuseShellTraps, ThreeWordsAndMoreThanFourAreRefused) {
    struct Case {
        std::vector<std::string> arguments;
        PassForm form;
    } cases[] = {
        {{"e", "s", "t"}, PassForm::Unknown},
        {{"e", "s", "t", "#my", "secret"}, PassForm::Unknown},
        {{"e", "s", "t", "-", "x"}, PassForm::Unknown},  // no dialog either
        {{"e", "s", "t", "#"}, PassForm::Text},          // "#" given, quoted: the empty password on purpose
        {{"e", "s", "t", "-"}, PassForm::Dialog},
        {{"e", "s", "t", "k"}, PassForm::Unknown},
        {{"e", "s"}, PassForm::None},  // the run ends at the target's message
        {{"e"}, PassForm::None},
        {{}, PassForm::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.size());
        std::vector<const char*> pointers;
        for (const std::string& a : c.arguments) pointers.push_back(a.c_str());
        RunSettings settings{};
        CommandWords words = StoreWords(pointers.data(), int(pointers.size()), settings);
        RefuseShellTraps(words, int(pointers.size()));
        EXPECT_EQ(words.passForm, c.form);
    }
}

// Windows only for the run without words and the dialog of "-".
TEST(ShowsWindows, OnlyWithoutWordsAndForTheDialog) {
    EXPECT_TRUE(ShowsWindows({0, PassForm::None}));
    EXPECT_TRUE(ShowsWindows({4, PassForm::Dialog}));
    for (const PassForm form : {PassForm::Text, PassForm::File, PassForm::None, PassForm::Unknown, PassForm::Unusable})
        EXPECT_FALSE(ShowsWindows({4, form}));
    EXPECT_FALSE(ShowsWindows({1, PassForm::None}));
}

// A word never runs past its field. A path that does not fit is refused
// (left empty, so it names no file), never cut into another name. The same
// limits hold for a tail's words and for arguments.
TEST(ScanWords, WordsLongerThanTheirFields) {
    const std::string fits(1023, 'p');
    const std::string tooLong(1024, 'p');
    using Words4 = std::vector<std::string>;
    for (const auto& read : {std::function<Words(const Words4&)>([](const Words4& w) {
                                 std::string tail;
                                 for (const std::string& word : w) tail += word + " ";
                                 return Scan(tail);
                             }),
                             std::function<Words(const Words4&)>(Store)}) {
        EXPECT_EQ(read({"e", fits, "b"}).filename, fits);
        EXPECT_EQ(read({"e", tooLong, "b"}).filename, "");
        EXPECT_EQ(read({"e", tooLong, "b"}).filename2, "b");
        EXPECT_EQ(read({"e", "a", tooLong}).filename2, "");
        // The "@" is no part of the path: the path after it may have 1023.
        EXPECT_EQ(read({"e", "a", "b", "@" + fits}).passpath, fits);
        EXPECT_EQ(read({"e", "a", "b", "@" + tooLong}).passpath, "");
        EXPECT_EQ(read({"e", "a", "b", "@" + tooLong}).form, PassForm::File);
        EXPECT_EQ(read({"e", "a", "b", "#" + tooLong}).passpath, tooLong.substr(0, 255));
        EXPECT_EQ(read({std::string(5000, 'e'), "a"}).mode, "eeee");
        EXPECT_EQ(read({std::string(5000, 'e'), "a"}).filename, "a");
    }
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

TEST(PasswordForm, Forms) {
    struct Case {
        const char* word;
        PassForm form;
    } cases[] = {
        {"-", PassForm::Dialog}, {"#", PassForm::Text}, {"#pw", PassForm::Text}, {"@", PassForm::File},
        {"@k", PassForm::File},
        // A fourth word of no form is refused, not taken for the empty password.
        {"k", PassForm::Unknown}, {"-x", PassForm::Unknown}, {"--", PassForm::Unknown},
        {"\"#pw\"", PassForm::Unknown}, {"\"@k\"", PassForm::Unknown}, {"x#pw", PassForm::Unknown},
        {"", PassForm::Unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(PasswordForm(c.word), c.form) << c.word;
}

// A word that is not what the user typed leads to no file and no key.
TEST(RefuseInexactWords, PathsNameNoFileAndPasswordsAreRefused) {
    struct Case {
        const char* tail;
        bool exact[4];
        const char* filename;
        const char* filename2;
        const char* passpath;
        PassForm form;
    } cases[] = {
        {"e a b #pw", {true, true, true, true}, "a", "b", "pw", PassForm::Text},
        {"e a b #pw", {false, true, true, true}, "a", "b", "pw", PassForm::Text},  // the mode only picks an order
        {"e a b #pw", {true, false, true, true}, "", "b", "pw", PassForm::None},  // the run ends at that file
        {"e a b #pw", {true, true, false, true}, "a", "", "pw", PassForm::None},
        {"e a b -", {true, true, false, false}, "a", "", "-", PassForm::None},      // no dialog before it
        {"e a b #pw", {true, true, true, false}, "a", "b", "pw", PassForm::Unusable},
        {"e a b #", {true, true, true, false}, "a", "b", "", PassForm::Unusable},
        {"e a b @k", {true, true, true, false}, "a", "b", "", PassForm::File},
        {"e a b -", {true, true, true, false}, "a", "b", "-", PassForm::Unknown},
        {"e a b k", {true, true, true, false}, "a", "b", "k", PassForm::Unknown},
        {"e a b", {true, true, true, false}, "a", "b", "", PassForm::None},  // no fourth word to refuse
        {"e a", {true, true, false, false}, "a", "", "", PassForm::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        RunSettings settings{};
        CommandWords words = ScanWords(c.tail, settings);
        RefuseInexactWords(words, settings, c.exact);
        EXPECT_STREQ(settings.filename, c.filename);
        EXPECT_STREQ(settings.filename2, c.filename2);
        EXPECT_STREQ(settings.passpath, c.passpath);
        EXPECT_EQ(words.passForm, c.form);
    }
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
