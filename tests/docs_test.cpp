// The documents a user reads quote the program's messages; each quote must
// be the message exactly, so that a rewording made in the program and in
// tests/golden/messages.tsv but missed in a document fails here.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/expected.h"

namespace {

const std::string kTop = ORV_SOURCE_DIR;

// Texts the documents quote that are no message of the program's: the
// terminal's own lines (their tests check them where they are shown), the
// system's chooser, and the fault library's report.
const std::set<std::string> kOtherTexts = {
    "(Ctrl-C to stop)",
    "The name is too long (at most 1023 characters).",
    "File does not exist",
    "orv-faults: left open: 3 source",
};

std::string Read(const std::string& path) {
    std::ifstream in(kTop + "/" + path, std::ios::binary);
    if (!in) throw std::runtime_error("can't read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// White space run together into single blanks, none at the ends.
std::string Blanked(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\n';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::size_t WordCount(const std::string& text) {
    std::istringstream in(text);
    std::size_t words = 0;
    for (std::string word; in >> word;) ++words;
    return words;
}

// The manual page's text as it reads, for the escapes it uses.
std::string Unescaped(std::string line) {
    for (std::size_t at; (at = line.find("\\-")) != std::string::npos;) line.replace(at, 2, "-");
    return line;
}

struct Quote {
    std::string file, text;
};

// The texts in double quotes, a quote within one paragraph (it may run over
// a line break; a table row is a paragraph of its own); an odd quote mark
// left over is reported as a quote of its own, so that it can't hide one.
void QuotesOfParagraph(const std::string& file, const std::string& paragraph, std::vector<Quote>& quotes) {
    std::vector<std::size_t> marks;
    for (std::size_t i = 0; i < paragraph.size(); ++i)
        if (paragraph[i] == '"') marks.push_back(i);
    for (std::size_t i = 0; i + 1 < marks.size(); i += 2)
        quotes.push_back({file, Blanked(paragraph.substr(marks[i] + 1, marks[i + 1] - marks[i] - 1))});
    if (marks.size() % 2 == 1) quotes.push_back({file, "an unpaired quote mark in: " + Blanked(paragraph)});
}

// The quotes of a text document (Markdown or plain text).
std::vector<Quote> DocumentQuotes(const std::string& file) {
    std::vector<Quote> quotes;
    std::string paragraph;
    for (const std::string& line : Lines(Read(file))) {
        const bool row = !line.empty() && line[0] == '|';
        if (line.find_first_not_of(" \t") == std::string::npos || row) {
            QuotesOfParagraph(file, paragraph, quotes);
            paragraph.clear();
        }
        if (row) QuotesOfParagraph(file, line, quotes);
        else paragraph += line + "\n";
    }
    QuotesOfParagraph(file, paragraph, quotes);
    return quotes;
}

// The manual page's quotes: those in its running text (in a request line
// quote marks only group the request's words), and each bold line.
std::vector<Quote> ManualQuotes() {
    const std::string file = "man/orv.1";
    std::vector<Quote> quotes;
    std::string paragraph;
    for (const std::string& raw : Lines(Read(file))) {
        const std::string line = Unescaped(raw);
        if (line.empty() || line[0] != '.') {
            paragraph += line + "\n";
            continue;
        }
        QuotesOfParagraph(file, paragraph, quotes);
        paragraph.clear();
        if (line.compare(0, 3, ".B ") == 0) quotes.push_back({file, Blanked(line.substr(3))});
    }
    QuotesOfParagraph(file, paragraph, quotes);
    return quotes;
}

// A message whole, or its end from a word on ("could be not open", said
// of the three files' messages at once).
bool IsMessage(const std::string& text) {
    for (const auto& [name, message] : Messages()) {
        if (text == message) return true;
        if (message.size() > text.size() && message.compare(message.size() - text.size(), text.size(), text) == 0 &&
            message[message.size() - text.size() - 1] == ' ')
            return true;
    }
    return false;
}

// A quote of three words or more is taken for a message's; shorter ones
// are words and names ("#pw", "my report.doc", "Run anyway").
TEST(Documents, QuoteEachMessageAsTheProgramShowsIt) {
    std::vector<Quote> quotes = ManualQuotes();
    for (const char* file : {"README.md", "res/readme.txt", "docs/robustness.md"}) {
        const std::vector<Quote> more = DocumentQuotes(file);
        quotes.insert(quotes.end(), more.begin(), more.end());
    }
    std::set<std::string> quoting;
    for (const Quote& quote : quotes) {
        if (WordCount(quote.text) < 3 || kOtherTexts.count(quote.text)) continue;
        EXPECT_TRUE(IsMessage(quote.text)) << quote.file << " quotes \"" << quote.text
                                           << "\", which is no message of tests/golden/messages.tsv";
        if (IsMessage(quote.text)) quoting.insert(quote.file);
    }
    // Each of them quotes some: a document in which none was found was not
    // read as it is written.
    EXPECT_EQ(quoting, (std::set<std::string>{"README.md", "docs/robustness.md", "man/orv.1", "res/readme.txt"}));
}

// A line on standard error, as the documents show it (in a code span or a
// block of the manual page, seldom in quotes): "Error: " and a message,
// then for a failure at a file ": ", the file and ": " with the system's
// reason, as strerror words it in the C locale. Each "Error: " before a
// text is taken for one; "Error: " alone, quoted, is the prefix itself.
TEST(Documents, ShowTheLineOnStandardErrorAsTheProgramWritesIt) {
    std::set<std::string> reasons;
    for (int reason = 1; reason < 200; ++reason) reasons.insert(std::strerror(reason));
    std::set<std::string> showing;
    for (const char* file : {"README.md", "res/readme.txt", "docs/robustness.md", "man/orv.1"}) {
        for (const std::string& raw : Lines(Read(file))) {
            const std::string line = Unescaped(raw);
            for (std::size_t at = line.find("Error: "); at != std::string::npos; at = line.find("Error: ", at + 1)) {
                const std::size_t start = at + 7;
                if (start >= line.size() || line[start] == '"') continue;
                const std::string shown = line.substr(start, line.find('`', start) - start);
                std::vector<std::string> parts;
                for (std::size_t from = 0;;) {
                    const std::size_t colon = shown.find(": ", from);
                    parts.push_back(shown.substr(from, colon - from));
                    if (colon == std::string::npos) break;
                    from = colon + 2;
                }
                bool message = false;
                for (const auto& [name, text] : Messages()) message = message || parts[0] == text;
                EXPECT_TRUE(message) << file << " shows \"Error: " << shown << "\", whose \"" << parts[0]
                                     << "\" is no message of tests/golden/messages.tsv";
                if (parts.size() > 2) {
                    EXPECT_EQ(reasons.count(parts.back()), 1u)
                        << file << " shows \"Error: " << shown << "\", whose \"" << parts.back()
                        << "\" is no reason the system gives";
                }
                showing.insert(file);
            }
        }
    }
    // A document that shows none was not read as it is written.
    EXPECT_EQ(showing, (std::set<std::string>{"README.md", "docs/robustness.md", "man/orv.1"}));
}

// The manual page's MESSAGES section names every message once, each as a
// heading of its own.
TEST(Documents, ManualPageListsEveryMessageOnce) {
    std::map<std::string, int> listed;
    bool inSection = false, heading = false;
    for (const std::string& raw : Lines(Read("man/orv.1"))) {
        const std::string line = Unescaped(raw);
        if (line.compare(0, 4, ".SH ") == 0) inSection = line == ".SH MESSAGES";
        if (!inSection) continue;
        if (heading && line.compare(0, 3, ".B ") == 0) ++listed[Blanked(line.substr(3))];
        heading = line == ".TP" || line == ".TQ";
    }
    std::map<std::string, int> expected;
    for (const auto& [name, message] : Messages()) expected[message] = 1;
    EXPECT_EQ(listed, expected);
}

}  // namespace
