// The parts of the desktop module, each on Qt Widgets.
#pragma once

#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QString>
#include <QStyle>

#include <algorithm>

#include <set>

#include "platform/posix/desktop.h"
#include "platform/posix/dialog_words.h"

// Texts cross between the program and Qt as UTF-8, the bytes the terminal
// passes on too, so a password typed in either codes the same.
inline QString FromProgram(LPCSTR text) { return QString::fromUtf8(text ? text : ""); }

// The room a window of the program's has: its screen's available area (the
// panels left out), less the frame and caption a window manager may put
// round it, which are not known before the window is shown. No window is
// made larger: one that was would put its buttons out of reach.
inline QRect RoomFor(const QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return QRect();
    const int border = window.style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const int caption = window.style()->pixelMetric(QStyle::PM_TitleBarHeight);
    return screen->availableGeometry().adjusted(border, caption + border, -border, -border);
}

// Shrinks window to that room where it is larger, and moves it into it.
inline void KeepInRoom(QWidget& window) {
    const QRect room = RoomFor(window);
    if (room.isEmpty()) return;
    QRect place = window.geometry();
    place.setSize(place.size().boundedTo(room.size()));
    place.moveLeft(std::clamp(place.left(), room.left(), room.right() + 1 - place.width()));
    place.moveTop(std::clamp(place.top(), room.top(), room.bottom() + 1 - place.height()));
    if (place != window.geometry()) window.setGeometry(place);
}

// The window services of window_services.h as real windows.
int DesktopMessageBox(LPCSTR text, LPCSTR caption, UINT type);  // message_box.cpp
void DesktopFileError(LPCSTR text, LPCSTR path, int reason);    // message_box.cpp
bool DesktopAskPassword(std::string& password, bool& encode);   // password_dialog.cpp
BOOL DesktopGetOpenFileName(OPENFILENAMEA* choice);             // file_chooser.cpp
DWORD DesktopCommDlgExtendedError();                            // file_chooser.cpp
// progress_window.cpp
bool DesktopReportProgress(const CodingProgress& progress, LPCSTR source, LPCSTR target);
bool DesktopEndProgress();

// One of the Windows program's two windows as its template lays it out: its
// caption, its size and each control's place in dialog units, which the
// template's font scales as the system scales them, so that the window
// looks as it does there. A key reaches the window's TakeKey before the
// control it was pressed on.
class LaidOutWindow : public QDialog {
public:
    LaidOutWindow(const DialogWords& words, Qt::WindowFlags captionButtons) : words_(words) {
        setWindowTitle(FromProgram(words.caption));
        // No maximize box: the size is the template's.
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | captionButtons);
        QFont font(FromProgram(words.font), words.points);
        font.setStyleHint(QFont::SansSerif);  // where that font is missing, as it is on most systems
        setFont(font);
        // The system's base units: the font's average character width (over
        // the 52 letters, rounded) and its height. A dialog unit is a quarter
        // of the first across and an eighth of the second down.
        const QFontMetrics metrics(font);
        baseX_ = (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
        baseY_ = metrics.height();
        setFixedSize(Across(words.width), Down(words.height));
        installEventFilter(this);  // keys pressed with no control in focus
    }

    // The template's control id, of type Control, with its text, at its place.
    template <class Control> Control* Add(int id) {
        auto* control = new Control(FromProgram(words_.Item(id).text), this);
        Place(control, id);
        return control;
    }
    void Place(QWidget* control, int id) {
        const DialogPlace& at = words_.Item(id);
        control->setGeometry(Across(at.x), Down(at.y), Across(at.x + at.width) - Across(at.x),
                             Down(at.y + at.height) - Down(at.y));
        control->setProperty("orvId", id);  // the tests name the focused control by it
        control->installEventFilter(this);
    }

protected:
    // What the window does with a key pressed on control (or on the window
    // itself): true when it took the key, false to leave it to the control.
    virtual bool TakeKey(QObject* control, const QKeyEvent& key) = 0;

    // A key held down before the window showed (the Enter that accepted the
    // dialog before it, say) goes on repeating into it: only a key whose
    // press began here counts.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (event->type() == QEvent::KeyRelease) {
            if (!key.isAutoRepeat()) pressedHere_.erase(key.key());
            return false;
        }
        if (!key.isAutoRepeat()) pressedHere_.insert(key.key());
        return !pressedHere_.count(key.key()) || TakeKey(watched, key);
    }

private:
    static int Scale(int units, int base, int parts) { return (units * base + parts / 2) / parts; }
    int Across(int units) const { return Scale(units, baseX_, 4); }
    int Down(int units) const { return Scale(units, baseY_, 8); }

    const DialogWords& words_;
    int baseX_ = 1, baseY_ = 1;
    std::set<int> pressedHere_;
};
