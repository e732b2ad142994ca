#include "platform/win32/names.h"

#include <string>
#include <vector>

#include "platform/win32/characters.h"

namespace {

// How a name that does not fit its control is cut: the system's own cut
// (SS_PATHELLIPSIS) keeps the last part of a path whole, and where that
// part alone does not fit, cuts its end off, extension and all, and may
// clip the last letter it draws. So the name is cut here to what the
// control's font draws within its width, in the middle, the start of the
// path kept: with its whole last part where that fits, else with as much
// of its end as of its start, so that the file's extension stays.
class NameFitter {
public:
    NameFitter(HWND control, HFONT font) : control_(control), dc_(GetDC(control)) {
        RECT client{};
        if (dc_ && GetClientRect(control, &client)) room_ = client.right - client.left;
        if (dc_ && font) old_ = SelectObject(dc_, font);
    }
    ~NameFitter() {
        if (old_) SelectObject(dc_, old_);
        if (dc_) ReleaseDC(control_, dc_);
    }
    NameFitter(const NameFitter&) = delete;
    NameFitter& operator=(const NameFitter&) = delete;

    // name as it fits; name itself where it can't be measured.
    std::string Fitted(const std::string& name) const {
        if (!old_ || room_ <= 0 || Fits(name)) return name;
        const std::vector<std::size_t> ends = CharacterEnds(name.c_str(), name.size());
        const std::size_t count = ends.size();
        auto start = [&](std::size_t characters) { return characters ? ends[characters - 1] : 0; };
        // The last part begins after the last separator (a whole character:
        // in the Asian code pages a trail byte may be a backslash).
        std::size_t last = 0;
        for (std::size_t i = 0; i < count; ++i)
            if (ends[i] - start(i) == 1 && (name[start(i)] == '\\' || name[start(i)] == '/')) last = i;
        for (std::size_t front = last; front-- > 1;) {
            const std::string cut = name.substr(0, start(front)) + "..." + name.substr(start(last));
            if (Fits(cut)) return cut;
        }
        for (std::size_t kept = count - 1; kept > 1; --kept) {
            const std::size_t front = kept / 2, back = kept - front;
            const std::string cut = name.substr(0, start(front)) + "..." + name.substr(start(count - back));
            if (Fits(cut)) return cut;
        }
        return "...";
    }

private:
    bool Fits(const std::string& text) const {
        SIZE size{};
        return GetTextExtentPoint32A(dc_, text.c_str(), int(text.size()), &size) && size.cx <= room_;
    }
    HWND control_;
    HDC dc_;
    HGDIOBJ old_ = nullptr;
    int room_ = 0;
};

}  // namespace

void SetDlgItemNameText(HWND dialog, int id, const char* name) {
    const HWND control = GetDlgItem(dialog, id);
    const HFONT font = reinterpret_cast<HFONT>(SendDlgItemMessageA(dialog, id, WM_GETFONT, 0, 0));
    const NameFitter fitter(control, font);
    SetDlgItemTextA(dialog, id, fitter.Fitted(name).c_str());
}

