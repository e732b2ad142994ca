// The built program run as a process, the way a script or a person at a
// terminal uses it: the words, the password forms, every message, the exit
// status, and what is left on disk afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/expected.h"
#include "tests/process.h"
#include "tests/scratch.h"

namespace {

const std::string kOrv = ORV_PROGRAM;




class ProgramTest : public ::testing::Test {
protected:
    Outcome Run(const std::vector<std::string>& args, const Limits& limits = {}) {
        return RunProgram(kOrv, args, scratch.Dir(), limits);
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(scratch.Dir()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    Scratch scratch;
    const Bytes source = RandomBytes(100'000, 1);
};

// ---- The password forms -------------------------------------------------

TEST_F(ProgramTest, PasswordWordForms) {
    scratch.Write("source", source);
    const Bytes fileContent = ToBytes("key file\n");
    scratch.Write("keyfile", fileContent);
    scratch.Write("empty", Bytes{});
    struct Case {
        std::vector<std::string> words;
        Bytes key;
    } cases[] = {
        {{"e", "source", "target"}, {}},                             // three words: the empty password
        {{"e", "source", "target", "#"}, {}},                        // "#" alone: the same
        {{"e", "source", "target", "#secret"}, ToBytes("secret")},
        {{"d", "source", "target", "#secret"}, ToBytes("secret")},   // both orders give the same bytes
        {{"E", "source", "target", "#secret"}, ToBytes("secret")},
        {{"x", "source", "target", "#secret"}, ToBytes("secret")},
        {{"e", "source", "target", "@keyfile"}, FileKey(fileContent)},
        {{"e", "source", "target", "@empty"}, {0xFF}},               // not the empty password
        {{"e", "source", "target", "#" + std::string(300, 'k')}, Bytes(255, 'k')},
        {{"e", "source", "target", "#a", "extra", "words"}, ToBytes("a")},
    };
    for (const Case& c : cases) {
        std::string words;
        for (const auto& w : c.words) words += w.substr(0, 20) + " ";
        SCOPED_TRACE(words);
        const Outcome outcome = Run(c.words);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.output, "");
        EXPECT_EQ(scratch.Read("target"), Coded(source, c.key));
    }
}

// A fourth word of none of the forms would code with the empty password,
// which protects nothing: it is refused before any file is opened.
TEST_F(ProgramTest, PasswordWordOfNoFormIsRefused) {
    scratch.Write("source", source);
    scratch.Write("keyfile", ToBytes("key file\n"));
    scratch.Write("oldtarget", ToBytes("precious"));
    const char* words[] = {"keyfile", "-x", "--", "x#pw", "\"#pw\"", "\"@keyfile\"", "\"-\"", "", " #pw"};
    for (const char* word : words) {
        for (const char* target : {"target", "oldtarget"}) {
            SCOPED_TRACE(std::string(word) + " " + target);
            const Outcome outcome = Run({"e", "source", target, word});
            EXPECT_EQ(outcome.status, 1);
            EXPECT_EQ(outcome.output, "Error: Password must be given as -, #text or @file\n");
            EXPECT_EQ(Names(), (std::vector<std::string>{"keyfile", "oldtarget", "source"}));
            EXPECT_EQ(scratch.Read("oldtarget"), ToBytes("precious"));
        }
    }
    // Refused before the source is opened, so even a missing one.
    EXPECT_EQ(Run({"e", "missing", "target", "keyfile"}).output,
              "Error: Password must be given as -, #text or @file\n");
}

// Linux takes names and passwords as the bytes they are: a name beside its
// ASCII look-alike is its own file, and a password in any script is its
// UTF-8 bytes.
TEST_F(ProgramTest, NamesAndPasswordsBeyondAsciiAreTheirBytes) {
    const std::string name = "a\xC5\x82pha.bin";                                  // "alpha" with an l-stroke
    const std::string password = "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C";  // Cyrillic
    scratch.Write("source", source);
    scratch.Write("alpha.bin", ToBytes("unrelated"));
    ASSERT_EQ(Run({"e", "source", name, "#" + password}).status, 0);
    EXPECT_EQ(scratch.Read(name), Coded(source, ToBytes(password)));
    EXPECT_EQ(scratch.Read("alpha.bin"), ToBytes("unrelated"));
    ASSERT_EQ(Run({"d", name, "back", "#" + password}).status, 0);
    EXPECT_EQ(scratch.Read("back"), source);
}

TEST_F(ProgramTest, CodingTwiceRestoresTheSource) {
    scratch.Write("source", source);
    scratch.Write("keyfile", RandomBytes(300, 2));
    for (const char* password : {"#pw", "@keyfile", "#"}) {
        SCOPED_TRACE(password);
        ASSERT_EQ(Run({"e", "source", "coded", password}).status, 0);
        ASSERT_EQ(Run({"d", "coded", "decoded", password}).status, 0);
        EXPECT_EQ(scratch.Read("decoded"), source);
        EXPECT_NE(scratch.Read("coded"), source);
    }
}

TEST_F(ProgramTest, TargetReplacesAnExistingFileAndKeepsTheLength) {
    scratch.Write("source", ToBytes("abc"));
    scratch.Write("target", RandomBytes(5000, 3));
    ASSERT_EQ(Run({"e", "source", "target"}).status, 0);
    EXPECT_EQ(scratch.Read("target"), (Bytes{0x9E, 0x9D, 0x9C}));
    scratch.Write("source", Bytes{});
    ASSERT_EQ(Run({"e", "source", "target", "#pw"}).status, 0);
    EXPECT_TRUE(scratch.Read("target").empty());
}

TEST_F(ProgramTest, ReadOnlySourceIsCodedAndNeverWritten) {
    const std::string path = scratch.Write("source", source);
    chmod(path.c_str(), 0444);
    ASSERT_EQ(Run({"e", "source", "target", "#pw"}).status, 0);
    EXPECT_EQ(scratch.Read("target"), Coded(source, ToBytes("pw")));
    EXPECT_EQ(scratch.Read("source"), source);
}

TEST_F(ProgramTest, SourceFromAPipe) {
    const int writer = FeedNamedPipe(scratch.Path("fifo"), source);
    const Outcome outcome = Run({"e", "fifo", "target", "#pw"});
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(scratch.Read("target"), Coded(source, ToBytes("pw")));
}

// ---- The words are the arguments ------------------------------------------

// The shell hands over each argument whole, blanks included: joined and cut
// again at blanks, "my report.doc" would be the words "my" and "report.doc",
// and the file report.doc would be written over.
TEST_F(ProgramTest, AnArgumentWithBlanksIsOneWord) {
    scratch.Write("my", ToBytes("my"));
    scratch.Write("report.doc", ToBytes("another file"));
    scratch.Write("my report.doc", source);
    scratch.Write("key file", ToBytes("key"));
    for (const char* password : {"#two words", "@key file"}) {
        SCOPED_TRACE(password);
        const Outcome outcome = Run({"e", "my report.doc", "my report.orv", password});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.output, "");
        EXPECT_EQ(scratch.Read("my report.orv"),
                  Coded(source, password[0] == '#' ? ToBytes("two words") : FileKey(ToBytes("key"))));
        EXPECT_EQ(scratch.Read("report.doc"), ToBytes("another file"));
        EXPECT_EQ(scratch.Read("my"), ToBytes("my"));
    }
}

// An empty argument is an empty word in its place, not a gap the next word
// moves into: here the target path is empty, and no file "#pw" appears.
TEST_F(ProgramTest, AnEmptyArgumentIsAnEmptyWord) {
    scratch.Write("source", source);
    const Outcome outcome = Run({"e", "source", "", "#pw"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.output, "Error: Target file could be not open\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"source"});
}

// The path after "@" may have 1023 characters, as any path may; the "@"
// does not count.
TEST_F(ProgramTest, PasswordFilePathOf1023Characters) {
    scratch.Write("source", source);
    std::string folders;
    while (scratch.Path(folders).size() < 1023 - 256) {
        folders += std::string(200, 'd') + "/";
        mkdir(scratch.Path(folders).c_str(), 0700);
    }
    const std::string name = folders + std::string(1023 - scratch.Path(folders).size(), 'k');
    const std::string path = scratch.Path(name);
    ASSERT_EQ(path.size(), 1023u);
    const Bytes key = ToBytes("long way");
    scratch.Write(name, key);
    const Outcome outcome = Run({"e", "source", "target", "@" + path});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(scratch.Read("target"), Coded(source, FileKey(key)));
}

// What a Linux user asks any program first, answered on standard output
// (standard error is thrown away here), with no file touched.
TEST_F(ProgramTest, HelpAndVersion) {
    struct Case {
        const char* word;
        std::vector<std::string> said;
    } cases[] = {
        {"--help", {"Usage: orv e|d SOURCE TARGET [PASSWORD]\n       orv\n", "  -  ", "  #TEXT  ", "  @FILE  ",
                    "Exit status: 0", "man orv\n"}},
        {"--version", {"orv " ORV_VERSION "\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const Outcome outcome = RunProgram("/bin/sh", {"-c", "exec \"$0\" \"$1\" 2>/dev/null", kOrv, c.word}, scratch.Dir());
        EXPECT_EQ(outcome.status, 0);
        for (const std::string& text : c.said) EXPECT_NE(outcome.output.find(text), std::string::npos) << text;
        EXPECT_TRUE(Names().empty());
    }
    EXPECT_EQ(RunProgram("/bin/sh", {"-c", "exec \"$0\" --version 2>/dev/null", kOrv}, scratch.Dir()).output,
              "orv " ORV_VERSION "\n");
    // Only as the only word: otherwise it is a mode like any other.
    const Outcome asMode = Run({"--help", "missing"});
    EXPECT_EQ(asMode.status, 1);
    EXPECT_EQ(asMode.output, "Error: Source file could be not open\n");
}

// ---- Failures: the message, exit status 1, and nothing left behind -------

TEST_F(ProgramTest, FilesThatCannotBeOpened) {
    scratch.Write("source", source);
    std::filesystem::create_directory(scratch.Path("folder"));
    const std::string tooLong(1100, 'n');
    struct Case {
        std::vector<std::string> words;
        const char* message;
    } cases[] = {
        {{"e"}, "Error: Source file could be not open\n"},
        {{"e", "source"}, "Error: Target file could be not open\n"},
        {{"e", "missing", "target"}, "Error: Source file could be not open\n"},
        {{"e", "folder", "target"}, "Error: Source file could be not open\n"},
        {{"e", "source", "folder"}, "Error: Target file could be not open\n"},
        {{"e", "source", "nofolder/target"}, "Error: Target file could be not open\n"},
        {{"e", "source", "target", "@missing"}, "Error: Password file could be not open\n"},
        {{"e", "source", "target", "@folder"}, "Error: Password file could be not open\n"},
        {{"e", "source", "target", "@"}, "Error: Password file could be not open\n"},
        {{"e", tooLong, "target"}, "Error: Source file could be not open\n"},
        {{"e", "source", tooLong}, "Error: Target file could be not open\n"},
        {{"e", "source", "target", "@" + tooLong}, "Error: Password file could be not open\n"},
        {{"e", "missing", "target", "@missing"}, "Error: Password file could be not open\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Outcome outcome = Run(c.words);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.output, c.message);
        EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "source"}));
        EXPECT_EQ(scratch.Read("source"), source);
    }
}

// A long path is refused, never cut: cut to fit, it would name this file.
TEST_F(ProgramTest, LongPathIsNotCutIntoAnotherName) {
    const std::string name(1023, 's');
    scratch.Write("target", ToBytes("keep"));
    const Outcome outcome = Run({"e", name + "tail", "target"});
    EXPECT_EQ(outcome.output, "Error: Source file could be not open\n");
    EXPECT_EQ(scratch.Read("target"), ToBytes("keep"));
}

TEST_F(ProgramTest, SourceAndTargetTheSameFile) {
    scratch.Write("source", source);
    ASSERT_EQ(link(scratch.Path("source").c_str(), scratch.Path("hardlink").c_str()), 0);
    ASSERT_EQ(symlink("source", scratch.Path("symlink").c_str()), 0);
    for (const std::string& target :
         std::vector<std::string>{"source", "./source", "hardlink", "symlink", scratch.Path("source")}) {
        SCOPED_TRACE(target);
        const Outcome outcome = Run({"e", "source", target, "#pw"});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.output, "Error: Source and target are the same file\n");
        EXPECT_EQ(scratch.Read("source"), source);
    }
}

// Decoding over the password file would destroy the key, under any of its
// names; it is refused before the target is opened.
TEST_F(ProgramTest, PasswordFileAndTargetTheSameFile) {
    scratch.Write("source", source);
    const Bytes key = RandomBytes(300, 5);
    scratch.Write("key", key);
    ASSERT_EQ(link(scratch.Path("key").c_str(), scratch.Path("hardlink").c_str()), 0);
    ASSERT_EQ(symlink("key", scratch.Path("symlink").c_str()), 0);
    for (const std::string& target : std::vector<std::string>{"key", "./key", "hardlink", "symlink", scratch.Path("key")}) {
        SCOPED_TRACE(target);
        const Outcome outcome = Run({"d", "source", target, "@key"});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.output, "Error: Password file and target are the same file\n");
        EXPECT_EQ(scratch.Read("key"), key);
        EXPECT_EQ(Names(), (std::vector<std::string>{"hardlink", "key", "source", "symlink"}));
    }
}

// Only a regular file is cut by being opened for writing; one device as
// both the source and the target is coded, as on Windows (NUL NUL).
TEST_F(ProgramTest, OneDeviceAsSourceAndTarget) {
    for (const char* password : {"#k", "@/dev/null"}) {
        const Outcome outcome = Run({"e", "/dev/null", "/dev/null", password});
        EXPECT_EQ(outcome.status, 0) << password;
        EXPECT_EQ(outcome.output, "") << password;
    }
}

TEST_F(ProgramTest, ExistingTargetIsKeptWhenTheSourceCannotBeOpened) {
    scratch.Write("target", ToBytes("precious"));
    EXPECT_EQ(Run({"e", "missing", "target", "#pw"}).status, 1);
    EXPECT_EQ(scratch.Read("target"), ToBytes("precious"));
}

// The kernel refuses writes past a file size limit, as a full disk would.
TEST_F(ProgramTest, FailedWriteLeavesNoPartialTarget) {
    scratch.Write("source", RandomBytes(3'000'000, 4));
    scratch.Write("target", ToBytes("old"));
    const Outcome outcome = Run({"e", "source", "target", "#pw"}, Limits{1'000'000, {}, false});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.output, "Error: Target file could not be written\n");
    EXPECT_FALSE(scratch.Exists("target"));
}

TEST_F(ProgramTest, FullDeviceIsReportedAndNotRemoved) {
    scratch.Write("source", source);
    if (mknod(scratch.Path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "making a device node needs privileges";
    const Outcome outcome = Run({"e", "source", "full", "#pw"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.output, "Error: Target file could not be written\n");
    struct stat info;
    ASSERT_EQ(stat(scratch.Path("full").c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// Reading the start of a process's own memory fails with an I/O error: a
// read error, never to be taken for the end of the file.
TEST_F(ProgramTest, ReadErrorIsNotTheEndOfTheFile) {
    const Outcome outcome = Run({"e", "/proc/self/mem", "target", "#pw"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.output, "Error: Source file could not be read\n");
    EXPECT_FALSE(scratch.Exists("target"));
}

TEST_F(ProgramTest, TargetOnADeviceIsWrittenAndKept) {
    scratch.Write("source", source);
    const Outcome outcome = Run({"e", "source", "/dev/null", "#pw"});
    EXPECT_EQ(outcome.status, 0);
    struct stat info;
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// ---- The password dialog on the terminal --------------------------------

TEST_F(ProgramTest, DialogOnTheTerminal) {
    scratch.Write("source", source);
    struct Case {
        const char* mode;
        const char* choice;
        std::string typed;
        Bytes key;
    } cases[] = {
        {"d", "e", "secret", ToBytes("secret")},
        {"e", "decode", "secret", ToBytes("secret")},
        {"e", "", "", {}},  // neither order, the empty password: each b becomes 255 - b
        {"e", "D", std::string(300, 'q'), Bytes(255, 'q')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.substr(0, 10) + "/" + c.choice);
        TerminalSession session(kOrv, {c.mode, "source", "target", "-"}, scratch.Dir());
        ASSERT_TRUE(session.Expect("Password:"));
        EXPECT_FALSE(session.Echoes());
        session.TypeLine(c.typed);
        ASSERT_TRUE(session.Expect("Encode or Decode? [e/d]"));
        EXPECT_TRUE(session.Echoes());
        session.TypeLine(c.choice);
        const Outcome outcome = session.Finish();
        EXPECT_EQ(outcome.status, 0);
        if (!c.typed.empty()) {
            EXPECT_EQ(outcome.output.find(c.typed), std::string::npos) << outcome.output;
        }
        EXPECT_EQ(scratch.Read("target"), Coded(source, c.key));
    }
}

TEST_F(ProgramTest, DialogAsksAgainUntilTheChoiceIsOneOfItsOwn) {
    scratch.Write("source", source);
    TerminalSession session(kOrv, {"e", "source", "target", "-"}, scratch.Dir());
    ASSERT_TRUE(session.Expect("Password:"));
    session.TypeLine("pw");
    ASSERT_TRUE(session.Expect("[e/d]"));
    session.TypeLine("x");
    ASSERT_TRUE(session.Expect("[e/d]"));
    session.TypeLine("e");
    EXPECT_EQ(session.Finish().status, 0);
    EXPECT_EQ(scratch.Read("target"), Coded(source, ToBytes("pw")));
}

TEST_F(ProgramTest, InterruptedDialogRestoresEchoAndCodesNothing) {
    scratch.Write("source", source);
    TerminalSession session(kOrv, {"e", "source", "target", "-"}, scratch.Dir());
    ASSERT_TRUE(session.Expect("Password:"));
    session.TypeKeys("half");
    session.TypeKeys("\x03");
    const Outcome outcome = session.Finish();
    EXPECT_NE(outcome.status, 0);
    EXPECT_TRUE(session.Echoes());
    EXPECT_FALSE(scratch.Exists("target"));
}

// With no way to ask, the file is not coded under a password nobody chose.
TEST_F(ProgramTest, DialogWithoutTerminalOrEndOfInput) {
    scratch.Write("source", source);
    const Outcome detached = Run({"e", "source", "target", "-"});
    EXPECT_EQ(detached.status, 1);
    EXPECT_EQ(detached.output, "Error: Password could not be asked\n");
    EXPECT_FALSE(scratch.Exists("target"));

    TerminalSession session(kOrv, {"e", "source", "target", "-"}, scratch.Dir());
    ASSERT_TRUE(session.Expect("Password:"));
    session.TypeKeys("\x04");
    const Outcome ended = session.Finish();
    EXPECT_EQ(ended.status, 1);
    EXPECT_NE(ended.output.find("Error: Password could not be asked"), std::string::npos);
    EXPECT_TRUE(session.Echoes());
    EXPECT_FALSE(scratch.Exists("target"));
}

}  // namespace
