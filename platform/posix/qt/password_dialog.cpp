// The password dialog on the desktop: the masked field, "Encode" and
// "Decode" (neither checked) and OK, as template 1 lays them out. OK, or
// Enter, is the only way out: Escape and the close box leave it open, as
// they do the Windows program's.
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

#include "core/engine.h"
#include "core/messages.h"
#include "platform/posix/qt/desktop_qt.h"
#include "res/resource.h"

namespace {

class PasswordDialog : public LaidOutWindow {
public:
    // No caption buttons: the template asks for context help, but without a
    // system menu the system gives the dialog neither that nor a close box.
    PasswordDialog() : LaidOutWindow(kPasswordWords, {}) {
        field_->setEchoMode(QLineEdit::Password);
        encode_->setLayoutDirection(Qt::RightToLeft);  // its text left of its circle
        ok_->setAutoDefault(false);  // a plain button, as in the template; Enter is TakeKey's
        connect(ok_, &QPushButton::clicked, this, [this] { TakeOk(); });
        connect(field_, &QLineEdit::textChanged, this, [this] { KeepFieldWithinKey(); });
        field_->setFocus();
    }

    std::string Password() const { return field_->text().toStdString(); }
    bool Encode() const { return encode_->isChecked(); }

protected:
    void reject() override {}  // Escape and the close box

    bool TakeKey(QObject* control, const QKeyEvent& key) override {
        if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
            ok_->click();  // the focused push button, or else OK: the one there is
            return true;
        }
        const auto found = std::find(std::begin(order_), std::end(order_), control);
        if (found == std::end(order_) || (key.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) return false;
        const int at = int(found - std::begin(order_));
        switch (key.key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            Walk(at, key.key() == Qt::Key_Tab && !(key.modifiers() & Qt::ShiftModifier), true);
            return true;
        case Qt::Key_Left:
        case Qt::Key_Up:
        case Qt::Key_Right:
        case Qt::Key_Down:
            if (control == field_) return false;  // the field's own, for its caret
            Walk(at, key.key() == Qt::Key_Right || key.key() == Qt::Key_Down, false);
            return true;
        }
        return false;
    }

private:
    // The keyboard as the Windows program's dialog takes it (and as
    // tests/golden/dialog-keys.txt holds both builds to), not as Qt would,
    // with one tab stop for the two radio buttons and arrows that only move
    // the focus: Tab and Shift+Tab go to the next and the previous control,
    // passing over an unchecked radio button once the other is checked; the
    // arrows go round all four (none starts a group of its own) and check a
    // radio button as they reach it.
    void Walk(int from, bool forward, bool tab) {
        const bool oneChecked = encode_->isChecked() || decode_->isChecked();
        const int step = forward ? 1 : kControls - 1;  // one back is three on, round the four
        for (int at = (from + step) % kControls;; at = (at + step) % kControls) {
            QWidget* next = order_[at];
            auto* radio = qobject_cast<QRadioButton*>(next);
            if (tab && radio && oneChecked && !radio->isChecked()) continue;
            next->setFocus(!tab ? Qt::OtherFocusReason : forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            if (radio && !tab) radio->setChecked(true);
            return;
        }
    }

    // The bytes the letter at `at` of text (one UTF-16 unit, or a pair)
    // takes in the key, as Password() hands it over; at moves past it.
    static std::size_t LetterBytes(const QString& text, qsizetype& at) {
        const char16_t unit = text[at].unicode();
        const bool pair = text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate();
        at += pair ? 2 : 1;
        if (pair) return 4;
        if (QChar::isSurrogate(unit)) return 1;  // a lone half of a pair: Qt's UTF-8 makes it a "?"
        return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    }

    // The field stops taking letters once it holds the key's bytes (in
    // UTF-8, as the key gets them), so that what the user sees there is the
    // password: whatever goes past them, typed or pasted, goes again at
    // once, and the caret is at the end. It keeps the letter that crosses
    // the last byte, which the key then cuts as the "#" word's would be.
    // A paste keeps its first line, as the Windows program's field of one
    // line and the terminal's prompt keep it, so that a password copied
    // with its line end gives the key it gives there: a line break comes
    // only with a paste or a drop (Enter is OK), which ends at the caret.
    void KeepFieldWithinKey() {
        QString text = field_->text();
        qsizetype caret = -1;
        const qsizetype lineFeed = text.indexOf(QLatin1Char('\n'));
        if (lineFeed >= 0) {
            const qsizetype lineEnd = lineFeed > 0 && text[lineFeed - 1] == QLatin1Char('\r') ? lineFeed - 1 : lineFeed;
            text = text.left(lineEnd) + text.mid(std::max<qsizetype>(field_->cursorPosition(), lineFeed + 1));
            caret = lineEnd;
        }
        qsizetype end = 0;
        for (std::size_t held = 0; end < text.size() && held < kPasswordBytes;) held += LetterBytes(text, end);
        if (end < text.size()) {
            text.truncate(end);
            caret = -1;
        } else if (caret < 0) {
            return;
        }
        field_->setText(text);
        if (caret >= 0) field_->setCursorPosition(int(caret));
    }

    // A NUL (pasted: no key types one) that would end the key early: the
    // user is told, and the dialog stays open, as the Windows program's
    // does for a password it can't use.
    void TakeOk() {
        std::string password = Password();
        const bool unusable = EndsTheKeyEarly(password);
        std::fill(password.begin(), password.end(), '\0');
        if (unusable) {
            DesktopMessageBox(kPasswordUnusable, "Error", MB_OK);
            return;
        }
        accept();
    }

    QLineEdit* field_ = Add<QLineEdit>(IDE_PASSWORD);
    QRadioButton* encode_ = Add<QRadioButton>(IDB_ENCODE);
    QRadioButton* decode_ = Add<QRadioButton>(IDB_DECODE);  // excludes Encode: the same parent's
    QPushButton* ok_ = Add<QPushButton>(IDOK);
    static constexpr int kControls = 4;
    QWidget* const order_[kControls] = {field_, encode_, decode_, ok_};  // the tab order
};

}  // namespace

bool DesktopAskPassword(std::string& password, bool& encode) {
    PasswordDialog dialog;
    if (dialog.exec() != QDialog::Accepted) return false;
    password = dialog.Password();
    encode = dialog.Encode();
    return true;
}
