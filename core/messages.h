// Every failure the program tells the user of, under the caption "Error",
// each text once. The tests know them by name from tests/golden/messages.tsv,
// and the manual page, the READMEs and docs/robustness.md quote them, so a
// rewording is made here and there, and a test finds every other copy.
#pragma once

// Shown at a file (ShowFileError), they name it and the system's reason
// after the text where they are lines on standard error (Linux).

// A file that can't be opened, or a name refused before it ever is.
inline constexpr char kSourceNotOpen[] = "Source file could be not open";
inline constexpr char kTargetNotOpen[] = "Target file could be not open";
inline constexpr char kPasswordNotOpen[] = "Password file could be not open";

// Two names for one file, found before the target is opened.
inline constexpr char kSameFile[] = "Source and target are the same file";
inline constexpr char kPasswordIsTarget[] = "Password file and target are the same file";

// A read or a write that fails part way through the coding.
inline constexpr char kSourceNotRead[] = "Source file could not be read";
inline constexpr char kTargetNotWritten[] = "Target file could not be written";

// A password word that is refused, and a password dialog that could not be
// shown or was closed without an answer.
inline constexpr char kPasswordUnknown[] = "Password must be given as -, #text or @file";
inline constexpr char kPasswordUnusable[] = "Password holds characters that cannot be used";
inline constexpr char kPasswordNotAsked[] = "Password could not be asked";
