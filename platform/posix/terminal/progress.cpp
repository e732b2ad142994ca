// Modeless dialogs on the terminal: the window is one line on the terminal
// itself (never standard error, which may go to a file), made of the
// template's caption and texts in order, the bar as a share, and the way
// to stop, "Ctrl-C", where the window has its Cancel button. It is
// rewritten in place at most ten times a second, never wider than the
// terminal (the names cut in the middle first, then less said), and wiped
// when the window goes or a signal ends the program.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "platform.h"
#include "platform/posix/dialog_template.h"
#include "platform/posix/ending_signals.h"
#include "platform/posix/terminal/terminal.h"
#include "platform/posix/terminal/tty.h"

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

// What a piece of the line is, which decides what it gives up when the
// terminal is narrow.
enum class Kind { Caption, Label, Name, Share, Measure, Hint };

struct Part {
    Kind kind;
    std::vector<std::string> characters;
    std::vector<std::string> brief;  // a measure without its total: "3.9 MiB" for "3.9 of 10.0 MiB"
    std::size_t length = 0;          // characters shown
};

// A measure "x of y unit" without " of y"; other texts as they are.
std::string WithoutTotal(const std::string& text) {
    const std::size_t of = text.find(" of ");
    if (of == std::string::npos) return text;
    const std::size_t next = text.find(' ', of + 4);
    return text.substr(0, of) + (next == std::string::npos ? "" : text.substr(next));
}

std::string Line(const TerminalModeless& window, std::size_t width) {
    std::vector<Part> parts;
    auto add = [&parts](Kind kind, const std::string& text) {
        if (text.empty()) return;
        Part part{kind, Characters(text), Characters(WithoutTotal(text))};
        part.length = part.characters.size();
        parts.push_back(std::move(part));
    };
    const DialogTemplate& layout = *window.layout;
    add(Kind::Caption, layout.caption);
    auto isName = [](const DialogItem& item) { return IsStatic(item) && (item.style & SS_PATHELLIPSIS) != 0; };
    for (int i = 0; i < layout.itemCount; ++i) {
        const DialogItem& item = layout.items[i];
        if (isName(item)) {
            add(Kind::Name, window.texts[std::size_t(i)]);
        } else if (IsStatic(item)) {
            const bool label = i + 1 < layout.itemCount && isName(layout.items[i + 1]);
            add(label ? Kind::Label : Kind::Measure, window.texts[std::size_t(i)]);
        } else if (IsProgressBar(item) && window.positioned && window.high > window.low) {
            const long long share = (window.position - window.low) * 100 / (window.high - window.low);
            add(Kind::Share, std::to_string(std::clamp(share, 0LL, 100LL)) + "%");
        } else if (IsPushButton(item) && item.id == IDCANCEL) {
            // The terminal's Cancel: Ctrl-C, whose signal discards the target.
            add(Kind::Hint, "(Ctrl-C to stop)");
        }
    }

    // The line must fit in width, or the terminal wraps it and the rewrite
    // in place no longer reaches its start. What goes, as long as it does
    // not fit: the names shrink to their shortest, then the measures lose
    // their total, then the way to stop goes, then the names with their
    // labels, then the caption; what is left is cut at the end.
    bool total = true, hint = true, names = true, caption = true;
    auto shown = [&](const Part& part) {
        switch (part.kind) {
        case Kind::Caption: return caption;
        case Kind::Label:
        case Kind::Name: return names;
        case Kind::Hint: return hint;
        default: return true;
        }
    };
    auto length = [&](const Part& part, bool shortest) {
        if (part.kind == Kind::Measure && !total) return part.brief.size();
        if (part.kind == Kind::Name && shortest) return std::min(part.length, kShortestCut);
        return part.length;
    };
    auto size = [&](bool shortest) {
        std::size_t sum = 0, count = 0;
        for (const Part& part : parts)
            if (shown(part)) sum += length(part, shortest), ++count;
        return sum + (count ? count - 1 : 0);
    };
    bool* const dropped[] = {&total, &hint, &names, &caption};
    std::size_t drops = 0;
    while (size(true) > width && drops < std::size(dropped)) *dropped[drops++] = false;
    // What a later drop made room for comes back: on a narrow terminal the
    // way to stop, say, once the names have gone.
    for (std::size_t i = drops > 1 ? drops - 1 : 0; i-- > 0;) {
        *dropped[i] = true;
        if (size(true) > width) *dropped[i] = false;
    }
    // The longest name gives up a character until the line fits.
    while (size(false) > width) {
        Part* longest = nullptr;
        for (Part& part : parts)
            if (part.kind == Kind::Name && part.length > kShortestCut && (!longest || part.length > longest->length))
                longest = &part;
        if (!longest) break;
        --longest->length;
    }
    std::vector<std::string> characters;
    for (const Part& part : parts) {
        if (!shown(part)) continue;
        if (!characters.empty()) characters.emplace_back(" ");
        const std::vector<std::string>& text = part.kind == Kind::Measure && !total ? part.brief : part.characters;
        for (const std::string& c : Characters(CutInTheMiddle(text, length(part, false))))
            characters.push_back(c);
    }
    characters.resize(std::min(characters.size(), width));
    std::string line;
    for (const std::string& c : characters) line += c;
    return line;
}

// While the line is shown, a signal that ends the program wipes it first.
// With a regular target open, the handler that discards the target does
// that; otherwise (a device, say) each such signal left at its default
// action gets this one for as long as the line is there.
EndingSignals wiping;

void Draw(TerminalModeless& window) {
    // One column short of the width: writing the last one would move some
    // terminals to the next line, and the rewrite would then miss.
    const std::string line = Line(window, Columns(window.fd) - 1);
    window.drawn = Clock::now();
    if (line == window.shown) return;
    window.shown = line;
    // Published first, so that a signal during the write still wipes it.
    if (!line.empty()) wiping.Catch(EndBySignal, true);
    shownLineFd = line.empty() ? -1 : window.fd;
    WriteAll(window.fd, "\r" + line + "\x1b[K");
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
    if (!window->shown.empty()) WriteAll(window->fd, "\r\x1b[K");
    if (shownLineFd == window->fd) shownLineFd = -1;  // before the descriptor can be reused
    wiping.Release();
    close(window->fd);
    windows.erase(std::find(windows.begin(), windows.end(), window));
    delete window;
    return TRUE;
}
