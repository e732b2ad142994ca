// Modeless dialogs on the terminal: the window is one line on the terminal
// itself (never standard error, which may go to a file), made of the
// template's caption and texts in order, the bar as a share, and the way
// to stop, "Ctrl-C", where the window has its Cancel button. It is
// rewritten in place at most ten times a second, with the names cut in the
// middle to fit the terminal's width, and wiped when the window goes.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform.h"
#include "platform/posix/dialog_template.h"
#include "platform/posix/terminal.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr std::size_t kShortestCut = 8;  // characters a cut name keeps at least

struct TerminalModeless {
    const DialogTemplate* layout = nullptr;
    int fd = -1;
    std::vector<std::string> texts;  // per item
    long long low = 0, high = 0, position = 0;
    bool positioned = false;
    std::string shown;  // the line as last written
    Clock::time_point drawn;

    int IndexOf(int id) const {
        for (int i = 0; i < layout->itemCount; ++i)
            if (layout->items[i].id == id) return i;
        return -1;
    }
};

std::vector<TerminalModeless*> windows;

TerminalModeless* ModelessOf(HWND window) {
    const auto found = std::find(windows.begin(), windows.end(), reinterpret_cast<TerminalModeless*>(window));
    return found == windows.end() ? nullptr : *found;
}

void Write(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t put = write(fd, p, left);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        p += put;
        left -= std::size_t(put);
    }
}

std::size_t Columns(int fd) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// A text's characters (UTF-8 sequences kept whole), so that a cut never
// splits one.
std::vector<std::string> Characters(const std::string& text) {
    std::vector<std::string> characters;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) == 0x80 && !characters.empty())
            characters.back() += c;
        else
            characters.emplace_back(1, c);
    }
    return characters;
}

// The middle of characters replaced by "...", keeping length characters.
std::string CutInTheMiddle(const std::vector<std::string>& characters, std::size_t length) {
    if (characters.size() <= length) {
        std::string whole;
        for (const std::string& c : characters) whole += c;
        return whole;
    }
    const std::size_t keep = length > 3 ? length - 3 : 0;
    const std::size_t front = keep / 2, back = keep - front;
    std::string cut;
    for (std::size_t i = 0; i < front; ++i) cut += characters[i];
    cut += "...";
    for (std::size_t i = characters.size() - back; i < characters.size(); ++i) cut += characters[i];
    return cut;
}

struct Part {
    std::vector<std::string> characters;
    bool cuttable;
    std::size_t length;  // characters shown
};

std::string Line(const TerminalModeless& window, std::size_t width) {
    std::vector<Part> parts;
    auto add = [&parts](const std::string& text, bool cuttable) {
        if (text.empty()) return;
        std::vector<std::string> characters = Characters(text);
        const std::size_t length = characters.size();
        parts.push_back({std::move(characters), cuttable, length});
    };
    const DialogTemplate& layout = *window.layout;
    add(layout.caption, false);
    for (int i = 0; i < layout.itemCount; ++i) {
        const DialogItem& item = layout.items[i];
        if (IsStatic(item)) {
            add(window.texts[std::size_t(i)], (item.style & SS_PATHELLIPSIS) != 0);
        } else if (IsProgressBar(item) && window.positioned && window.high > window.low) {
            const long long share = (window.position - window.low) * 100 / (window.high - window.low);
            add(std::to_string(std::clamp(share, 0LL, 100LL)) + "%", false);
        } else if (IsPushButton(item) && item.id == IDCANCEL) {
            // The terminal's Cancel: Ctrl-C, whose signal discards the target.
            add("(Ctrl-C to stop)", false);
        }
    }
    auto total = [&parts] {
        std::size_t sum = parts.empty() ? 0 : parts.size() - 1;
        for (const Part& part : parts) sum += part.length;
        return sum;
    };
    // The longest name gives up a character until the line fits, or every
    // name is as short as it may get; a terminal narrower still wraps.
    while (total() > width) {
        Part* longest = nullptr;
        for (Part& part : parts)
            if (part.cuttable && part.length > kShortestCut && (!longest || part.length > longest->length))
                longest = &part;
        if (!longest) break;
        --longest->length;
    }
    std::string line;
    for (const Part& part : parts) line += (line.empty() ? "" : " ") + CutInTheMiddle(part.characters, part.length);
    return line;
}

void Draw(TerminalModeless& window) {
    // One column short of the width: writing the last one would move some
    // terminals to the next line, and the rewrite would then miss.
    const std::string line = Line(window, Columns(window.fd) - 1);
    window.drawn = Clock::now();
    if (line == window.shown) return;
    window.shown = line;
    Write(window.fd, "\r" + line + "\x1b[K");
}

}  // namespace

HWND TerminalCreateDialog(const DialogTemplate* layout, DLGPROC procedure, LPARAM initParam) {
    const int fd = open("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    auto* window = new TerminalModeless;
    window->layout = layout;
    window->fd = fd;
    window->texts.resize(std::size_t(layout->itemCount));
    for (int i = 0; i < layout->itemCount; ++i) window->texts[std::size_t(i)] = layout->items[i].text;
    windows.push_back(window);
    const HWND handle = reinterpret_cast<HWND>(window);
    procedure(handle, WM_INITDIALOG, 0, initParam);
    if (layout->style & WS_VISIBLE) Draw(*window);
    return handle;
}

bool IsTerminalModeless(HWND window) { return ModelessOf(window) != nullptr; }

BOOL TerminalModelessSetText(HWND handle, int id, LPCSTR text) {
    TerminalModeless* window = ModelessOf(handle);
    const int i = window ? window->IndexOf(id) : -1;
    if (i < 0) return FALSE;
    window->texts[std::size_t(i)] = text ? text : "";
    return TRUE;
}

LRESULT TerminalSendDlgItemMessage(HWND handle, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    TerminalModeless* window = ModelessOf(handle);
    if (!window || window->IndexOf(id) < 0 || !IsProgressBar(window->layout->items[window->IndexOf(id)])) return 0;
    switch (message) {
    case PBM_SETRANGE32: {
        const LRESULT previous = LRESULT((window->low & 0xFFFF) | ((window->high & 0xFFFF) << 16));
        window->low = (long long)(int)wParam;
        window->high = (long long)(int)lParam;
        return previous;
    }
    case PBM_SETPOS: {
        const LRESULT previous = LRESULT(window->position);
        window->position = std::clamp((long long)(int)wParam, window->low, window->high);
        window->positioned = true;
        return previous;
    }
    }
    return 0;
}

// The terminal sends the program nothing (Ctrl-C is a signal): this is
// only where the line catches up with what the program set.
BOOL TerminalPeekMessage(MSG*) {
    const Clock::time_point now = Clock::now();
    for (TerminalModeless* window : windows)
        if ((window->layout->style & WS_VISIBLE) && now - window->drawn >= kRedrawEvery) Draw(*window);
    return FALSE;
}

BOOL TerminalDestroyWindow(HWND handle) {
    TerminalModeless* window = ModelessOf(handle);
    if (!window) return FALSE;
    if (!window->shown.empty()) Write(window->fd, "\r\x1b[K");
    close(window->fd);
    windows.erase(std::find(windows.begin(), windows.end(), window));
    delete window;
    return TRUE;
}
