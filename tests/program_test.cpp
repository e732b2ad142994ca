// The Linux program's own words, as a Linux user asks any program first:
// answered on standard output with no file touched. (The command-line
// cases of both builds are the tables in tests/cases.)
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/expected.h"
#include "tests/process.h"
#include "tests/scratch.h"

namespace {

const std::string kOrv = ORV_PROGRAM;

TEST(ProgramWords, HelpAndVersionOnStandardOutput) {
    Scratch scratch;
    struct Case {
        const char* word;
        std::string said;
    } cases[] = {
        {"--help", Golden("help.txt")},
        {"--version", "orv " ORV_VERSION "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // Standard error thrown away: only what stands on standard output.
        const Outcome outcome =
            RunProgram("/bin/sh", {"-c", "exec \"$0\" \"$1\" 2>/dev/null", kOrv, c.word}, scratch.Dir());
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.output, c.said);
        EXPECT_TRUE(std::filesystem::is_empty(scratch.Dir()));
    }
}

}  // namespace
