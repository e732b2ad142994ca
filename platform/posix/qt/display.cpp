// Qt ends the program on a display that does not answer or refuses it (one
// left over from an ssh session, a stale cookie after su), so each display
// is asked first, by the library Qt's platform asks it with (libxcb,
// libwayland-client), which reads DISPLAY, the cookies and the sockets as
// Qt will. Those libraries wait as long as a server is silent, so each asks
// in a child process of its own, killed if still asking at the deadline.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/desktop.h"

namespace {

using Clock = std::chrono::steady_clock;

// The whole decision, every display it names included: ssh's forwarding of
// a distant display takes a good part of a second.
constexpr auto kDeadline = std::chrono::milliseconds(3000);
// How long a platform Qt tries first may keep a later one that answered
// waiting: a compositor answers a local round trip in a millisecond, so one
// that hasn't by then is taken as silent.
constexpr auto kPreferredWait = std::chrono::milliseconds(500);

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// ---- What each library says --------------------------------------------

// Qt paints only into true colour of 15 bits or more; on a screen with
// fewer alone (8-bit colour maps, say) its windows never appear.
bool HasPaintableVisual(xcb_screen_t* screen) {
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths)) {
        if (depths.data->depth < 15) continue;
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
            if (visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) return true;
    }
    return false;
}

// The X server DISPLAY names admits the program and has the screen it
// names, one Qt can paint on. libxcb lets a negative screen number through
// (":0.-1", or one past the largest int), on which Qt would crash.
bool XAnswers() {
    int number = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &number);
    bool usable = !xcb_connection_has_error(connection) && number >= 0;
    if (usable) {
        auto screen = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (; screen.rem && number > 0; --number) xcb_screen_next(&screen);
        usable = screen.rem && HasPaintableVisual(screen.data);
    }
    // A server going down may admit a client and hang up at once, which Qt
    // would see at its first request and end the program: one is asked here.
    if (usable) std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    usable = usable && !xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    return usable;
}

// The compositor WAYLAND_DISPLAY names answers a first round trip.
bool WaylandAnswers() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return false;
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_display_disconnect(display);
    return answered;
}

// ---- The children ------------------------------------------------------

// One display being asked: the child's id and the pipe its answer comes on.
struct Question {
    pid_t child = -1;
    int answer = -1;
    enum { NotAsked, Asking, Usable, Unusable } state = NotAsked;
};

// The child is the program's copy: none of its signal handlers may run
// there, the libraries' complaints go nowhere, and it ends with the program
// (killed -9, say).
[[noreturn]] void AnswerInChild(bool (*ask)(), int out, pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int number = 1; number < NSIG; ++number) sigaction(number, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The pipe may have a standard descriptor's number (started with them closed).
    out = fcntl(out, F_DUPFD, STDERR_FILENO + 1);
    const int nowhere = open("/dev/null", O_RDWR);
    for (int fd = STDIN_FILENO; nowhere >= 0 && fd <= STDERR_FILENO; ++fd) dup2(nowhere, fd);
    const char usable = ask() ? 1 : 0;
    _exit(write(out, &usable, 1) == 1 ? 0 : 1);
}

void Ask(Question& question, bool (*ask)()) {
    question.state = Question::Unusable;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    const pid_t parent = getpid();
    question.child = fork();
    if (question.child == 0) AnswerInChild(ask, ends[1], parent);
    close(ends[1]);
    question.answer = ends[0];
    if (question.child > 0) question.state = Question::Asking;
}

// An ended child that said nothing counts as no display.
void Hear(Question& question) {
    char usable = 0;
    question.state = read(question.answer, &usable, 1) == 1 && usable ? Question::Usable : Question::Unusable;
}

void End(Question& question) {
    if (question.child > 0) {
        if (question.state == Question::Asking) kill(question.child, SIGKILL);
        while (waitpid(question.child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (question.answer >= 0) close(question.answer);
}

// ---- Qt's platforms -----------------------------------------------------

// The platforms Qt would try, in its order: QT_QPA_PLATFORM's list, else
// Wayland where a compositor is named, then X where a server is.
std::vector<std::string> QtOrder() {
    std::vector<std::string> order;
    const std::string chosen = Variable("QT_QPA_PLATFORM");
    std::istringstream list(chosen);
    for (std::string platform; std::getline(list, platform, ';');)
        if (!platform.empty()) order.push_back(platform);
    if (!chosen.empty()) return order;
    if (!Variable("WAYLAND_DISPLAY").empty()) order.push_back("wayland");
    if (!Variable("DISPLAY").empty()) order.push_back("xcb");
    return order;
}

std::string Base(const std::string& platform) { return platform.substr(0, platform.find(':')); }

}  // namespace

std::string DesktopPlatform(bool (*hasPlugin)(const std::string& name)) {
    std::vector<std::string> order;
    for (const std::string& platform : QtOrder())
        if (hasPlugin(Base(platform))) order.push_back(platform);
    // The deadline is for the displays' answers, not for reading the plugins.
    const auto start = Clock::now();
    // One question per library, however often the list names it. A
    // connection the program was handed (WAYLAND_SOCKET) is Qt's to use:
    // asking on it would spend it.
    Question x, wayland;
    if (!Variable("WAYLAND_SOCKET").empty()) wayland.state = Question::Usable;
    const auto questionOf = [&](const std::string& platform) {
        const std::string base = Base(platform);
        return base == "xcb" ? &x : base.compare(0, 7, "wayland") == 0 ? &wayland : nullptr;
    };
    for (const std::string& platform : order) {
        Question* question = questionOf(platform);
        if (!question || question->state != Question::NotAsked) continue;
        Ask(*question, question == &x ? XAnswers : WaylandAnswers);
    }
    const auto stateOf = [&](const std::string& platform) {
        if (const Question* question = questionOf(platform)) return question->state;
        const std::string base = Base(platform);
        return (base == "offscreen" || base == "minimal") && RobotPreloaded() ? Question::Usable
                                                                               : Question::Unusable;
    };
    // The first platform in Qt's order that can show a window, once each one
    // before it has said it can't or kept it waiting too long; none at the
    // deadline.
    std::string chosen;
    for (;;) {
        const auto waited = Clock::now() - start;
        bool before = false;
        for (const std::string& platform : order) {
            const auto state = stateOf(platform);
            if (state == Question::Usable && (!before || waited >= kPreferredWait)) {
                chosen = platform;
                break;
            }
            before = before || state == Question::Asking;
        }
        std::vector<pollfd> asking;
        for (const Question* question : {&x, &wayland})
            if (question->state == Question::Asking) asking.push_back({question->answer, POLLIN, 0});
        if (!chosen.empty() || asking.empty() || waited >= kDeadline) break;
        const auto until = waited < kPreferredWait ? kPreferredWait : kDeadline;
        poll(asking.data(), asking.size(),
             int(std::chrono::duration_cast<std::chrono::milliseconds>(until - waited).count()) + 1);
        auto heard = asking.begin();
        for (Question* question : {&x, &wayland})
            if (question->state == Question::Asking && (heard++)->revents) Hear(*question);
    }
    for (Question* question : {&x, &wayland}) End(*question);
    return chosen;
}
