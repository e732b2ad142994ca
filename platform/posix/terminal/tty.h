// The controlling terminal that the terminal's window services ask on:
// lines read with echo on or off.
#pragma once

#include <locale.h>

#include <string>
#include <vector>

class Terminal {
public:
    Terminal();  // opens /dev/tty; IsOpen() says whether there is one
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool IsOpen() const { return fd_ >= 0; }

    void Write(const std::string& text) const;

    // Shows prompt and reads one line without its line end; false at the
    // end of input. Echo goes off before the prompt shows, so that nothing
    // typed once it is seen can appear on the screen or be thrown away.
    bool Ask(const std::string& prompt, std::string& line, bool echo) const;

private:
    int fd_;
};

// The user's own character type and messages' language (LC_ALL, LC_CTYPE,
// LC_MESSAGES, LANG), to be put on (uselocale) only while a name is read or
// the system's reason is worded, so that nothing else of the program
// changes with them; freed at the end, so that a checker finds nothing left.
locale_t UserLocale();

// A name as the terminal is shown it: a name comes from outside (an archive,
// a download) and may hold what would drive the terminal (escape codes, a
// new line). Each character that is a control (C0, DEL, C1, as bytes or in
// UTF-8) or is not valid in the user's locale is shown as "?", as ls shows
// it; the rest as it is, each with the columns it takes there (wcwidth), so
// that a cut never splits a character and the line can be measured.
class ShownName {
public:
    explicit ShownName(const std::string& name);
    std::size_t Columns() const { return columns_; }
    std::string Whole() const { return CutTo(columns_); }
    // At most columns wide: whole when it fits, else the start of the path
    // and as much of its last part as fits, with "..." between.
    std::string CutTo(std::size_t columns) const;

private:
    std::vector<std::string> characters_;
    std::vector<std::size_t> widths_;
    std::size_t columns_ = 0;
    std::size_t lastPart_ = 0;  // columns from the last '/' on
};

// Asks until the answer is one of the choices' first letters (or the whole
// word), case aside; an empty answer is allowed when allowNone. Returns the
// choice's index, -1 for none, -2 at the end of input.
int AskChoice(const Terminal& terminal, const std::string& prompt, const std::vector<std::string>& choices,
              bool allowNone);
