// Dialogs built from their templates, as the system builds them: each
// control where its rectangle in dialog units puts it, with its id, text
// and styles, in tab order; the procedure told of each command.
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "core/amount.h"
#include "platform/posix/qt/desktop_qt.h"
#include "res/resource.h"

namespace {

// A static text; one with SS_PATHELLIPSIS shows a text too long for it with
// its middle cut out, so a path keeps its start and the file's own name.
class StaticText : public QLabel {
public:
    StaticText(const QString& text, bool cutInTheMiddle, QWidget* parent)
        : QLabel(parent), cutInTheMiddle_(cutInTheMiddle) {
        setTextFormat(Qt::PlainText);
        SetWhole(text);
    }
    void SetWhole(const QString& text) {
        whole_ = text;
        Fit();
    }
    const QString& Whole() const { return whole_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        Fit();
    }

private:
    void Fit() { setText(cutInTheMiddle_ ? fontMetrics().elidedText(whole_, Qt::ElideMiddle, width()) : whole_); }
    bool cutInTheMiddle_;
    QString whole_;
};

class TemplateDialog : public QDialog {
public:
    TemplateDialog(const DialogTemplate& layout, DLGPROC procedure) : procedure_(procedure), layoutStyle_(layout.style) {
        setWindowTitle(FromProgram(layout.caption));
        // The caption's buttons belong to the system menu: without
        // WS_SYSMENU the system gives a dialog neither a close box nor a
        // help button, whatever else its styles ask for.
        Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (layout.style & WS_SYSMENU) {
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            if (layout.style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
            if ((layout.style & DS_CONTEXTHELP) || (layout.exStyle & WS_EX_CONTEXTHELP))
                flags |= Qt::WindowContextHelpButtonHint;  // would do nothing here
        }
        setWindowFlags(flags);
        QFont font(FromProgram(layout.font), layout.points);
        font.setStyleHint(QFont::SansSerif);
        setFont(font);
        MeasureBaseUnits(QFontMetrics(font));
        setFixedSize(Pixels(QRect(0, 0, layout.width, layout.height)).size());
        for (int i = 0; i < layout.itemCount; ++i) AddControl(layout.items[i]);
    }

    INT_PTR Run(LPARAM initParam) {
        // As on the system: the procedure may end the dialog before it shows;
        // answering TRUE puts the focus on the first tab stop.
        if (Send(WM_INITDIALOG, 0, initParam) && firstTabStop_) firstTabStop_->setFocus();
        if (!ended_) exec();
        return ended_ ? result_ : -1;
    }

    // A modeless dialog: shown at once when its template says so, and
    // living until the program destroys it.
    void Open(LPARAM initParam) {
        setModal(false);
        if (Send(WM_INITDIALOG, 0, initParam) && firstTabStop_) firstTabStop_->setFocus();
        if (layoutStyle_ & WS_VISIBLE) show();
    }

    QWidget* Control(int id) const {
        const auto found = controls_.find(id);
        return found == controls_.end() ? nullptr : found->second;
    }

    void End(INT_PTR result) {
        ended_ = true;
        result_ = result;
        if (isVisible()) done(0);
    }

    static TemplateDialog* Of(HWND window) { return reinterpret_cast<TemplateDialog*>(window); }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (!BeganHere(event)) return;
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // The focused push button, or else the default id, IDOK.
            auto* button = qobject_cast<QPushButton*>(focusWidget());
            const int id = button ? button->property("orvId").toInt() : IDOK;
            Command(MAKEWPARAM(id, BN_CLICKED), button);
            return;
        }
        QDialog::keyPressEvent(event);  // Escape: reject()
    }

    // The keyboard as the system's dialog manager takes it, not as Qt
    // would (one tab stop for a set of radio buttons, arrows that move the
    // focus without checking): Tab and Shift+Tab go to the next and the
    // previous WS_TABSTOP control, passing over an unchecked radio button
    // whose group has a checked one; the arrows, which a field keeps for
    // itself, go round the controls of the focused one's group and check an
    // automatic radio button as they reach it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyRelease) BeganHere(static_cast<QKeyEvent*>(event));
        if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        if (!BeganHere(key)) return true;
        const Qt::KeyboardModifiers others = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        auto* control = qobject_cast<QWidget*>(watched);
        const int at = IndexOf(control);
        if (at < 0 || others) return QDialog::eventFilter(watched, event);
        switch (key->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            MoveTab(at, key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        case Qt::Key_Left:
        case Qt::Key_Up:
        case Qt::Key_Right:
        case Qt::Key_Down:
            if (qobject_cast<QLineEdit*>(control)) return false;
            MoveInGroup(at, key->key() == Qt::Key_Right || key->key() == Qt::Key_Down);
            return true;
        }
        return QDialog::eventFilter(watched, event);
    }

    // Escape and the close box (through closeEvent) land here; the system
    // sends IDCANCEL for both and the dialog stays open unless the
    // procedure ends it.
    void reject() override { Command(MAKEWPARAM(IDCANCEL, BN_CLICKED), nullptr); }

    void keyReleaseEvent(QKeyEvent* event) override {
        BeganHere(event);
        QDialog::keyReleaseEvent(event);
    }

private:
    // A key held down before the window showed (the Enter that accepted the
    // dialog before it, say) goes on repeating into it: only a key whose
    // press began here counts. Told of every press and release.
    bool BeganHere(const QKeyEvent* key) {
        if (key->type() == QEvent::KeyRelease) {
            if (!key->isAutoRepeat()) pressedHere_.erase(key->key());
            return true;
        }
        if (!key->isAutoRepeat()) pressedHere_.insert(key->key());
        return pressedHere_.count(key->key()) != 0;
    }

    INT_PTR Send(UINT message, WPARAM wParam, LPARAM lParam) {
        return procedure_(reinterpret_cast<HWND>(this), message, wParam, lParam);
    }

    void Command(WPARAM wParam, QWidget* control) { Send(WM_COMMAND, wParam, reinterpret_cast<LPARAM>(control)); }

    // The system's base units: the font's average character width (over the
    // 52 letters, rounded) and its height. A dialog unit is a quarter of the
    // first across and an eighth of the second down.
    void MeasureBaseUnits(const QFontMetrics& metrics) {
        const int letters = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        baseX_ = (letters / 26 + 1) / 2;
        baseY_ = metrics.height();
    }

    struct Placed {
        QWidget* control;
        DWORD style;
        bool autoRadio;
        int group;  // the number of the WS_GROUP run it is in
    };

    int IndexOf(const QWidget* control) const {
        for (std::size_t i = 0; i < order_.size(); ++i)
            if (order_[i].control == control) return int(i);
        return -1;
    }

    static bool Usable(const Placed& placed) { return placed.control->isVisible() && placed.control->isEnabled(); }

    bool CheckedInGroup(int group) const {
        for (const Placed& placed : order_)
            if (placed.group == group)
                if (auto* radio = qobject_cast<QRadioButton*>(placed.control); radio && radio->isChecked()) return true;
        return false;
    }

    bool IsTabStop(const Placed& placed) const {
        if (!(placed.style & WS_TABSTOP) || !Usable(placed)) return false;
        auto* radio = qobject_cast<QRadioButton*>(placed.control);
        return !radio || radio->isChecked() || !CheckedInGroup(placed.group);
    }

    void MoveTab(int from, bool forward) {
        const int count = int(order_.size());
        for (int step = 1; step <= count; ++step) {
            const Placed& next = order_[std::size_t(((from + (forward ? step : -step)) % count + count) % count)];
            if (IsTabStop(next)) {
                next.control->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return;
            }
        }
    }

    void MoveInGroup(int from, bool forward) {
        const int count = int(order_.size());
        for (int step = 1; step <= count; ++step) {
            const Placed& next = order_[std::size_t(((from + (forward ? step : -step)) % count + count) % count)];
            if (next.group != order_[std::size_t(from)].group || !Usable(next)) continue;
            next.control->setFocus(Qt::OtherFocusReason);
            auto* radio = qobject_cast<QRadioButton*>(next.control);
            if (radio && next.autoRadio && !radio->isChecked()) radio->click();
            return;
        }
    }

    static int Scale(int units, int base, int parts) { return (units * base + parts / 2) / parts; }

    QRect Pixels(const QRect& units) const {
        const int left = Scale(units.x(), baseX_, 4), top = Scale(units.y(), baseY_, 8);
        return QRect(left, top, Scale(units.x() + units.width(), baseX_, 4) - left,
                     Scale(units.y() + units.height(), baseY_, 8) - top);
    }

    void AddControl(const DialogItem& item) {
        QWidget* control = nullptr;
        if (IsEdit(item)) {
            auto* edit = new QLineEdit(FromProgram(item.text), this);
            if (item.style & ES_PASSWORD) edit->setEchoMode(QLineEdit::Password);
            edit->setFrame((item.style & WS_BORDER) != 0);
            // Every change, typed or set, is told with EN_CHANGE in the upper half.
            connect(edit, &QLineEdit::textChanged, this,
                    [this, edit, id = item.id] { Command(MAKEWPARAM(id, EN_CHANGE), edit); });
            control = edit;
        } else if (IsAutoRadio(item)) {
            auto* radio = new QRadioButton(FromProgram(item.text), this);
            if (item.style & BS_LEFTTEXT) radio->setLayoutDirection(Qt::RightToLeft);  // text left of the circle
            GroupFor(item)->addButton(radio);
            connect(radio, &QRadioButton::clicked, this,
                    [this, radio, id = item.id] { Command(MAKEWPARAM(id, BN_CLICKED), radio); });
            control = radio;
        } else if (IsStatic(item)) {
            control = new StaticText(FromProgram(item.text), (item.style & SS_PATHELLIPSIS) != 0, this);
        } else if (IsProgressBar(item)) {
            auto* bar = new QProgressBar(this);
            bar->setRange(0, 100);  // the system's bar starts so
            bar->reset();           // and empty until told a position
            bar->setTextVisible(false);  // the system's bar says no figure
            control = bar;
        } else {
            auto* button = new QPushButton(FromProgram(item.text), this);
            button->setAutoDefault(false);  // Enter is the dialog's, as on the system
            connect(button, &QPushButton::clicked, this,
                    [this, button, id = item.id] { Command(MAKEWPARAM(id, BN_CLICKED), button); });
            control = button;
        }
        control->setProperty("orvId", item.id);
        control->setGeometry(Pixels(QRect(item.x, item.y, item.width, item.height)));
        control->setFocusPolicy((item.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
        if ((item.style & WS_TABSTOP) && !firstTabStop_) firstTabStop_ = control;
        controls_[item.id] = control;
        if (order_.empty() || (item.style & WS_GROUP)) ++groups_;
        order_.push_back({control, item.style, IsAutoRadio(item), groups_});
        control->installEventFilter(this);
    }

    // Automatic radio buttons exclude each other within their group, which
    // runs from one WS_GROUP control to the next; none starts checked.
    QButtonGroup* GroupFor(const DialogItem& item) {
        if (!group_ || (item.style & WS_GROUP)) {
            group_ = new QButtonGroup(this);
            group_->setExclusive(true);
        }
        return group_;
    }

    DLGPROC procedure_;
    DWORD layoutStyle_;
    int baseX_ = 1, baseY_ = 1;
    std::map<int, QWidget*> controls_;
    QWidget* firstTabStop_ = nullptr;
    std::vector<Placed> order_;  // in tab order
    int groups_ = 0;
    QButtonGroup* group_ = nullptr;
    bool ended_ = false;
    INT_PTR result_ = 0;
    std::set<int> pressedHere_;
};

}  // namespace

INT_PTR DesktopDialogBox(const DialogTemplate* layout, DLGPROC procedure, LPARAM initParam) {
    TemplateDialog dialog(*layout, procedure);
    return dialog.Run(initParam);
}

BOOL DesktopSetDlgItemText(HWND window, int id, LPCSTR text) {
    QWidget* control = TemplateDialog::Of(window)->Control(id);
    if (auto* label = dynamic_cast<StaticText*>(control)) {
        label->SetWhole(FromProgram(text));
        return TRUE;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(FromProgram(text));
        return TRUE;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setText(FromProgram(text));
        return TRUE;
    }
    return FALSE;
}

UINT DesktopGetDlgItemText(HWND window, int id, LPSTR buffer, int size) {
    QWidget* control = TemplateDialog::Of(window)->Control(id);
    QString text;
    if (auto* edit = qobject_cast<QLineEdit*>(control)) text = edit->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) text = button->text();
    if (auto* label = dynamic_cast<StaticText*>(control)) text = label->Whole();
    return CopyToProgram(text, buffer, size);
}

UINT DesktopIsDlgButtonChecked(HWND window, int id) {
    auto* button = qobject_cast<QAbstractButton*>(TemplateDialog::Of(window)->Control(id));
    return button && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

BOOL DesktopEndDialog(HWND window, INT_PTR result) {
    TemplateDialog::Of(window)->End(result);
    return TRUE;
}

// The progress window: the template's, made once the run has taken long
// enough and shown without taking anything from what the user is typing;
// its names, amount and bar brought up to date at each report. Its Cancel
// button, Escape and its close box ask the run to stop.
namespace {

constexpr int kBarSteps = 1000;
TemplateDialog* progressWindow = nullptr;
bool stopAsked = false;

// As the Windows program's: the focus on Cancel, which the button, Escape
// and the close box all send.
INT_PTR CALLBACK ProgressProcedure(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) return TRUE;
    if (message != WM_COMMAND || LOWORD(wParam) != IDCANCEL) return FALSE;
    stopAsked = true;
    return TRUE;
}

void SetText(int id, const QString& text) {
    auto* label = static_cast<StaticText*>(progressWindow->Control(id));
    if (label->Whole() != text) label->SetWhole(text);
}

}  // namespace

bool DesktopReportProgress(const CodingProgress& progress, LPCSTR source, LPCSTR target) {
    if (!progressWindow) {
        progressWindow = new TemplateDialog(*FindDialogTemplate(MAKEINTRESOURCE(IDD_PROGRESS)), ProgressProcedure);
        progressWindow->Open(0);
        SetText(IDT_PROGRESS_SOURCE, FromProgram(source));
        SetText(IDT_PROGRESS_TARGET, FromProgram(target));
        static_cast<QProgressBar*>(progressWindow->Control(IDP_PROGRESS_BAR))->setRange(0, kBarSteps);
    }
    // A pipe or a device has no length to measure against: only what has
    // been coded so far is known, and the bar stays empty.
    SetText(IDT_PROGRESS_DONE, FromProgram(CodedAmountAndShare(progress.done, progress.total).c_str()));
    if (progress.total > 0)
        static_cast<QProgressBar*>(progressWindow->Control(IDP_PROGRESS_BAR))
            ->setValue(int(double(progress.done) * kBarSteps / double(progress.total)));
    QCoreApplication::processEvents();
    return !stopAsked;
}

bool DesktopEndProgress() {
    if (progressWindow) {
        // What the user did while the engine waited for a block (Cancel
        // pressed while a pipe stalled, say) is still to be seen: now.
        QCoreApplication::processEvents();
        delete progressWindow;
    }
    progressWindow = nullptr;
    return stopAsked;
}
