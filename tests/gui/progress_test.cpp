// The progress window on the desktop, driven by the robot: a long run of
// the "-" form or the run without words shows it once coding has taken a
// second; Cancel, Escape, Enter (on Cancel) and the close box stop the run
// and leave no target, a key held down since before it showed does not;
// left alone it closes as the run ends, every byte written.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/expected.h"
#include "tests/gui/desktop_run.h"
#include "tests/process.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPiece = 64 * 1024;

std::vector<std::string> Logged(const RunResult& run, const std::string& word) {
    std::vector<std::string> found;
    std::istringstream in(run.seen);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, word.size() + 1, word + " ") == 0) found.push_back(line.substr(word.size() + 1));
    return found;
}

// The text after a logged control's four numbers of its place.
std::string TextOf(const std::string& logged) {
    std::istringstream in(logged);
    std::string number;
    for (int i = 0; i < 4; ++i) in >> number;
    std::string rest;
    std::getline(in, rest);
    return rest.empty() ? rest : rest.substr(1);
}

class ProgressOnTheDesktop : public ::testing::Test {
protected:
    Scratch scratch;
    const Bytes data = RandomBytes(40 * kPiece, 5);  // 40 pieces 50 ms apart: 2 s
    const std::vector<std::string> password = {"expect QDialog Password:", "type pw", "click Encode", "click OK"};
};

std::vector<std::string> Then(std::vector<std::string> steps, const std::vector<std::string>& more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

TEST_F(ProgressOnTheDesktop, EachWayToStopLeavesNoTarget) {
    for (const char* stop : {"click Cancel", "key Escape", "close", "key Return"}) {
        SCOPED_TRACE(stop);
        fs::remove(scratch.Path("pipe"));
        SlowPipe pipe(scratch.Path("pipe"), data, kPiece, 50);
        const RunResult run = RunOnDesktop({"e", "pipe", "target", "-"},
                                           Then(password, {"expect QDialog Coding:", stop}), scratch, "target");
        EXPECT_EQ(run.status, 0) << run.seen;
        EXPECT_FALSE(run.target) << run.seen;
        // What it shows: both names, the bytes so far, an empty bar (a pipe
        // has no length), one button.
        const std::vector<std::string> labels = Logged(run, "label");
        ASSERT_EQ(labels.size(), 5u) << run.seen;
        EXPECT_EQ(TextOf(labels[0]), "From:");
        EXPECT_EQ(TextOf(labels[1]), "pipe");
        EXPECT_EQ(TextOf(labels[2]), "To:");
        EXPECT_EQ(TextOf(labels[3]), "target");
        EXPECT_NE(TextOf(labels[4]).find("iB"), std::string::npos) << labels[4];  // KiB or MiB, as far as it got
        ASSERT_EQ(Logged(run, "bar").size(), 1u);
        EXPECT_EQ(TextOf(Logged(run, "bar")[0]), "-1 0 1000");
        EXPECT_EQ(TextOf(Logged(run, "push").back()), "Cancel");  // after the dialog's OK
    }
}

// Left alone it closes as the run ends. Out of the way meanwhile: a close
// box and a minimize box, and no maximize box, having nothing to show larger.
TEST_F(ProgressOnTheDesktop, ALongRunToItsEndWritesEveryByte) {
    SlowPipe pipe(scratch.Path("pipe"), data, kPiece, 50);
    const RunResult run = RunOnDesktop({"e", "pipe", "target", "-"},
                                       Then(password, {"expect QDialog Coding:", "gone Coding:"}), scratch, "target");
    EXPECT_EQ(run.status, 0) << run.seen;
    EXPECT_EQ(run.target, Coded(data, ToBytes("pw")));
    const std::string window = run.seen.substr(run.seen.find("window QDialog Coding:"));
    EXPECT_NE(window.find("\nclose-button\n"), std::string::npos) << window;
    EXPECT_NE(window.find("\nminimize-button\n"), std::string::npos) << window;
    EXPECT_EQ(window.find("maximize-button"), std::string::npos) << window;
}

TEST_F(ProgressOnTheDesktop, TheRunWithoutWordsShowsIt) {
    SlowPipe pipe(scratch.Path("pipe"), data, kPiece, 50);
    // (The chooser lists no pipe, so the name is typed without looking.)
    const std::vector<std::string> choose = {
        "expect QMessageBox ORV - TALVEN(IK) CODING ENGINE", "click OK",
        "expect QFileDialog Open source file",               "type pipe",
        "key Return",                                        "expect QFileDialog Open target file",
        "type target",                                       "key Return",
        "expect QMessageBox Question:",                      "click No"};
    const RunResult run =
        RunOnDesktop({}, Then(Then(choose, password), {"expect QDialog Coding:", "click Cancel"}), scratch, "target");
    EXPECT_EQ(run.status, 0) << run.seen;
    EXPECT_FALSE(run.target) << run.seen;
}

// A regular source's bar shows the share coded: a 64 GiB sparse file into
// /dev/null, which takes seconds however fast the machine (holes in tmpfs,
// where /tmp may be, read at about 10 GB/s: 8 GiB ended before the window
// came), and of which a second of the slowest build codes a share.
TEST_F(ProgressOnTheDesktop, ARegularSourcesBarShowsItsShare) {
    fs::resize_file(scratch.Write("big", Bytes{}), 64LL << 30);
    const RunResult run = RunOnDesktop({"e", "big", "/dev/null", "-"},
                                       Then(password, {"expect QDialog Coding:", "click Cancel"}), scratch, "");
    EXPECT_EQ(run.status, 0) << run.seen;
    int value = -1, low = -1, high = -1;
    ASSERT_EQ(std::sscanf(TextOf(Logged(run, "bar").at(0)).c_str(), "%d %d %d", &value, &low, &high), 3) << run.seen;
    EXPECT_GT(value, 0);
    EXPECT_LT(value, high);
    // The amount in the unit that fits, and its share, as every build's progress says it.
    const std::string done = TextOf(Logged(run, "label").at(4));
    EXPECT_NE(done.find(" of 64.0 GiB ("), std::string::npos) << done;
    EXPECT_NE(done.find("%)"), std::string::npos) << done;
}

// A long name is cut in the middle: the start of its path and the end of
// its own name (".orv") stay in the window.
TEST_F(ProgressOnTheDesktop, ALongNameKeepsItsStartAndItsEnd) {
    fs::resize_file(scratch.Write("big", Bytes{}), 64LL << 30);
    const std::string folder(150, 'f');
    fs::create_directory(scratch.Path(folder));
    const std::string target = folder + "/" + std::string(46, 't') + ".orv";
    const RunResult run = RunOnDesktop({"e", "big", target, "-"},
                                       Then(password, {"expect QDialog Coding:", "click Cancel"}), scratch, "");
    EXPECT_EQ(run.status, 0) << run.seen;
    const std::string shown = TextOf(Logged(run, "label").at(3));
    EXPECT_LT(shown.size(), target.size()) << shown;
    EXPECT_EQ(shown.substr(0, 10), std::string(10, 'f')) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 8), "tttt.orv") << shown;
}

// A quick run shows no window besides the dialog: the robot ends the
// program (status 4) on any window its script does not expect.
TEST_F(ProgressOnTheDesktop, AQuickRunShowsNone) {
    scratch.Write("source", data);
    const RunResult run = RunOnDesktop({"e", "source", "target", "-"}, password, scratch, "target");
    EXPECT_EQ(run.status, 0) << run.seen;
    EXPECT_EQ(run.target, Coded(data, ToBytes("pw")));
}

// A key held down since the password dialog (the Enter that accepted it,
// say) goes on repeating into the progress window once it shows: only a
// press that began there counts, so the run goes on to its end.
TEST_F(ProgressOnTheDesktop, AKeyHeldSinceTheDialogDoesNotStopIt) {
    SlowPipe pipe(scratch.Path("pipe"), data, kPiece, 50);
    const RunResult run = RunOnDesktop(
        {"e", "pipe", "target", "-"},
        Then(password, {"expect QDialog Coding:", "held Return", "held Escape", "held Space", "gone Coding:"}), scratch,
        "target");
    EXPECT_EQ(run.status, 0) << run.seen;
    EXPECT_EQ(run.target, Coded(data, ToBytes("pw")));
}

}  // namespace
