// The progress window on the desktop, driven by the robot: a long run of
// the "-" form or the run without words shows it once coding has taken a
// second; Cancel, Escape, Enter (on Cancel) and the close box stop the run
// and leave no target, a key held down since before it showed does not;
// left alone it closes as the run ends, every byte written. On a real X
// server, a close asked by another program or an Enter, while the run
// waits for a source that stalls and then ends, stops it all the same.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/expected.h"
#include "tests/gui/desktop_run.h"
#include "tests/process.h"
#include "tests/x_server.h"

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

// A regular source's bar shows the share coded, as far as the label's
// share says, within its 1 %: a 64 GiB sparse file into /dev/null, which
// takes seconds however fast the machine (holes in tmpfs, where /tmp may
// be, read at about 10 GB/s: 8 GiB ended before the window came), looked
// at once the bar shows 5 % at least, where a bar ten times too full or too
// empty is far from the label.
TEST_F(ProgressOnTheDesktop, ARegularSourcesBarShowsItsShare) {
    fs::resize_file(scratch.Write("big", Bytes{}), 64LL << 30);
    const RunResult run = RunOnDesktop({"e", "big", "/dev/null", "-"},
                                       Then(password, {"expect QDialog Coding:", "filled 50", "click Cancel"}), scratch,
                                       "");
    EXPECT_EQ(run.status, 0) << run.seen;
    const std::vector<std::string> bars = Logged(run, "bar"), labels = Logged(run, "label");
    ASSERT_EQ(bars.size(), 2u) << run.seen;
    ASSERT_EQ(labels.size(), 10u) << run.seen;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        int value = -1, low = -1, high = -1, share = -1;
        ASSERT_EQ(std::sscanf(TextOf(bars[i]).c_str(), "%d %d %d", &value, &low, &high), 3) << bars[i];
        // The amount in the unit that fits, and its share, as every build's progress says it.
        const std::string done = TextOf(labels[5 * i + 4]);
        const std::size_t of = done.find(" of 64.0 GiB (");
        ASSERT_NE(of, std::string::npos) << done;
        ASSERT_EQ(std::sscanf(done.c_str() + of, " of 64.0 GiB (%d%%)", &share), 1) << done;
        EXPECT_GT(value, low);
        EXPECT_NEAR(100.0 * (value - low) / (high - low), share, 1.0) << bars[i] << " beside " << done;
    }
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

// ---- From another program, on a real X server ------------------------------

// The top-level window of the X server titled title; 0 for none.
xcb_window_t FindTopLevel(xcb_connection_t* x, const std::string& title) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x, xcb_query_tree(x, root), nullptr);
    if (!tree) return 0;
    xcb_window_t found = 0;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        xcb_get_property_reply_t* name = xcb_get_property_reply(
            x, xcb_get_property(x, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
        if (name && std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                std::size_t(xcb_get_property_value_length(name))) == title)
            found = children[i];
        std::free(name);
    }
    std::free(tree);
    return found;
}

bool Viewable(xcb_connection_t* x, xcb_window_t window) {
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, window), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return viewable;
}

xcb_atom_t Atom(xcb_connection_t* x, const std::string& name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, uint16_t(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// As a window manager, a task bar or `xdotool windowclose`'s gentler
// cousins ask a window to close: WM_DELETE_WINDOW.
void AskToClose(xcb_connection_t* x, xcb_window_t window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = Atom(x, "WM_PROTOCOLS");
    message.data.data32[0] = Atom(x, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(x, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
}

// Enter pressed and let go on the window, which has Cancel in focus.
void PressEnter(xcb_connection_t* x, xcb_window_t window) {
    const xcb_setup_t* setup = xcb_get_setup(x);
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    // The key that the server's keyboard map gives Return (XK_Return).
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        x, xcb_get_keyboard_mapping(x, setup->min_keycode, uint8_t(setup->max_keycode - setup->min_keycode + 1)),
        nullptr);
    xcb_keycode_t key = 0;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(map);
    for (int i = 0; map && !key && i < xcb_get_keyboard_mapping_keysyms_length(map); ++i)
        if (symbols[i] == 0xff0d) key = xcb_keycode_t(setup->min_keycode + i / map->keysyms_per_keycode);
    std::free(map);
    for (const uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
        xcb_key_press_event_t event{};
        event.response_type = type;
        event.detail = key;
        event.root = root;
        event.event = window;
        event.child = XCB_WINDOW_NONE;
        event.same_screen = 1;
        const uint32_t mask = type == XCB_KEY_PRESS ? uint32_t(XCB_EVENT_MASK_KEY_PRESS)
                                                    : uint32_t(XCB_EVENT_MASK_KEY_RELEASE);
        xcb_send_event(x, 0, window, mask, reinterpret_cast<const char*>(&event));
    }
}

// Asked to stop while the run waits for its source, which then ends with no
// more bytes: the request is seen as the window goes, and the run ends as
// stopped. The source is fed until the progress window is up, then stalls;
// once the run waits, another program asks; the window stays (the run does
// not answer while it waits), and then the source ends.
TEST_F(ProgressOnTheDesktop, AStopAskedWhileTheSourceStallsWinsOnARealXServer) {
    for (const char* how : {"close", "enter"}) {
        SCOPED_TRACE(how);
        XServer server;
        if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
        fs::remove(scratch.Path("pipe"));
        ASSERT_EQ(mkfifo(scratch.Path("pipe").c_str(), 0600), 0);
        bool asked = false, stayed = false;
        std::thread person([&] {
            const int feed = open(scratch.Path("pipe").c_str(), O_WRONLY);
            xcb_connection_t* x = xcb_connect(server.Display().c_str(), nullptr);
            xcb_window_t window = 0;
            // The window shows at a report, which comes between blocks only.
            for (std::size_t at = 0; feed >= 0 && !xcb_connection_has_error(x) && !window; at += kPiece) {
                if (write(feed, data.data() + at % data.size(), kPiece) != ssize_t(kPiece)) break;
                usleep(25'000);
                window = FindTopLevel(x, "Coding:");
            }
            if (window) {
                usleep(500'000);  // the run waits in its read by now
                std::string(how) == "close" ? AskToClose(x, window) : PressEnter(x, window);
                xcb_flush(x);
                asked = true;
                usleep(300'000);
                stayed = Viewable(x, window);
            }
            xcb_disconnect(x);
            if (feed >= 0) close(feed);
        });
        const RunResult run = RunOnDesktop({"e", "pipe", "target", "-"},
                                           Then(password, {"expect QDialog Coding:", "gone Coding:"}), scratch,
                                           "target", "", server.Display());
        person.join();
        ASSERT_TRUE(asked) << run.output << run.seen;
        EXPECT_TRUE(stayed) << "the window closed while the run waited for its source";
        EXPECT_EQ(run.status, 0) << run.output << run.seen;
        EXPECT_FALSE(run.target) << run.target->size() << " bytes left";
    }
}

}  // namespace
