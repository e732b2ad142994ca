// The command-line rules: cutting the program's name off the command line,
// the four words, the mode letter and the forms of the password word.
#pragma once

#include "core/engine.h"

// The command line less the program's own name and the blanks after it.
const char* CommandTail(const char* commandLine);

enum class PassForm {
    Dialog,    // "-": ask in the password dialog
    Text,      // "#" and the password
    File,      // "@" and the password file's path
    None,      // no fourth word: the empty password
    Unknown,   // a fourth word of none of these forms, an empty one too: refused
    Unusable,  // a "#" password that is not what the user typed: refused
};

// The form of a password word as it was given.
PassForm PasswordForm(const char* passpath);

// What the words of one run asked for.
struct CommandWords {
    int count;          // how many words there were, 0 to 4
    PassForm passForm;  // the fourth word's form; None when there were fewer
};

// Stores up to four words into mode, filename, filename2 and passpath;
// words after the fourth are ignored and fields that get no word stay as
// they are. A word longer than its field is never written beyond it: the
// mode keeps its first 4 characters, a path that does not fit is left empty
// so that opening it fails with its own message instead of opening some
// other, shorter name, and a password text keeps its first kPasswordBytes
// bytes. passpath gets what the password word's form needs: the text after
// "#", the path after "@" (so that it may have 1023 characters, as the
// other paths may), or the word itself.
CommandWords StoreWords(const char* const* words, int count, RunSettings& settings);

// The same for the words of a command tail: runs of anything but white
// space, so that a word never holds a blank.
CommandWords ScanWords(const char* tail, RunSettings& settings);

// Where ScanWords finds its words in tail, whole, for checks that need them
// as the line holds them: up to four, and how many there were.
struct WordSpan {
    std::size_t start;
    std::size_t length;
};
int FindWords(const char* tail, WordSpan (&spans)[4]);

// Words that are not exactly what the user typed (exact[i] false: Windows
// has no exact form of some character of theirs in its ANSI code page)
// never lead to a file or a key. A path is left empty, so that opening it
// fails with that file's own message where it would have been opened, as
// for a path too long to hold: a look-alike name may well be another,
// existing file; the password word then counts as none, so that the run
// ends at that file. Otherwise a "#"
// password is Unusable, and a look-alike of "-" is no "-". The mode word's
// letter only chooses between two orders that give the same bytes, and
// stays.
void RefuseInexactWords(CommandWords& words, RunSettings& settings, const bool (&exact)[4]);

// For words that a POSIX shell has cut (the arguments of StoreWords), where
// an unquoted "#secret" is a comment that the shell drops before the
// program sees it: three words then code with the empty password, and
// `e s t '#my' secret` with "my", and nobody would know. given is how many
// words there were; three, or more than four, make the password word count
// as one of no form, refused before any file is opened. Where no shell
// drops words (cmd and Windows's own command line), three words stay the
// empty password and words after the fourth stay ignored.
void RefuseShellTraps(CommandWords& words, int given);

// Whether the run shows windows: the run without words, and the password
// dialog of "-". Every other run is a command-line tool's, whose messages
// belong where its caller can read them.
bool ShowsWindows(const CommandWords& words);

// 1 when the mode word asks for the encode order ("e"), else 0.
std::uint8_t ModeEncodes(const char* mode);

// The run's words as the system hands them over, stored by StoreWords.
// Defined by the platform layer's start-up code, since that is where the
// systems differ: Windows gives a program its command line as one line to
// cut into words by orv's own rule (ScanWords), while on Linux the shell has
// already cut it into arguments, quotes removed, and joining them again
// would split an argument that holds a blank into two words.
CommandWords ReadCommandWords(RunSettings& settings);
