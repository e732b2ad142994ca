// A person at the desktop, for the tests: preloaded into the real program
// (LD_PRELOAD), it waits for each window the test's script names, looks at
// it, types, clicks and presses keys on the real widgets, and writes what
// it saw to a log. Test code only: the program itself reads none of this.
//
// The script (ORV_ROBOT_SCRIPT) has one step a line:
//   expect CLASS TITLE   wait until the active modal window is a CLASS
//                        (QMessageBox, QFileDialog, QDialog) titled TITLE,
//                        and log what it shows
//   type TEXT | paste TEXT | key KEYS (Return, Escape, Tab, Ctrl+A)
//   held KEYS            a key held down since before the window showed: it
//                        goes on repeating into it, then is let go
//   click TEXT           click the button (or radio button's circle) TEXT
//   close                the window's close box
//   list                 wait for a file dialog's folder listing, log it,
//                        and for each column of its detail view "column N
//                        WIDTH NEEDED": its width, and what its texts need
//   state KEY            log "state KEY FOCUS C..." for a dialog of the
//                        program's own: the focused control's id, then 1 or 0
//                        for each radio button's check (KEY names the key
//                        just pressed, to read the log by)
//   scrolled             log "scrolled VALUE MAX" for the window's scrolled
//                        area's vertical bar, or "scrolled none"
//   gone TITLE           wait until no window titled TITLE is shown (a
//                        modeless one that closes by itself)
//   shot PATH            save a picture of the window
// After the last step, any further window ends the program (status 4), and
// so does a step that can't be done in time (status 3): a test never hangs.
// A test can also start a robot in its own process (robot.h).
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTest>
#include <QHeaderView>
#include <QTextStream>
#include <QTreeView>
#include <QTimer>
#include <QWindow>

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/posix/desktop.h"
#include "tests/gui/robot.h"

// Found by the program's window layer: with the robot here, Qt's offscreen
// platform is a display (windows the robot works) rather than none.
extern "C" __attribute__((visibility("default"))) const int ORV_ROBOT_SYMBOL_NAME = 1;

namespace {

constexpr int kTickMs = 25;
constexpr int kStepTimeoutMs = 20000;
constexpr int kStrayWindowMs = 3000;

QString Escaped(QString text) { return text.replace('\\', "\\\\").replace('\n', "\\n"); }

QString Plain(QString text) { return text.remove('&'); }

class Robot : public QObject {
public:
    Robot(const QStringList& steps, const QString& logPath, bool lastScript) : steps_(steps), lastScript_(lastScript) {
        log_ = std::fopen(logPath.toUtf8().constData(), "w");
        connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
        timer_.start(kTickMs);
    }

private:
    void Log(const QString& line) {
        if (!log_) return;
        std::fputs((line + '\n').toUtf8().constData(), log_);
        std::fflush(log_);
    }

    [[noreturn]] void Fail(const QString& why, int status) {
        Log("robot: " + why);
        std::fflush(nullptr);
        _exit(status);
    }

    // The active modal window, or else a modeless dialog of the program's
    // (the progress window), which lives beside the program's own work.
    static QWidget* Window() {
        QWidget* window = QApplication::activeModalWidget();
        if (!window) window = ModelessDialog();
        if (!window || !window->isVisible() || !window->windowHandle() || !window->windowHandle()->isExposed())
            return nullptr;
        if (!window->isActiveWindow()) {
            window->activateWindow();
            return nullptr;
        }
        return window;
    }

    static QWidget* ModelessDialog(const QString& title = QString()) {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(widget) && widget->isVisible() && !widget->isModal() &&
                (title.isNull() || widget->windowTitle() == title))
                return widget;
        return nullptr;
    }

    static QWidget* Keyboard(QWidget* window) {
        QWidget* focus = QApplication::focusWidget();
        return focus && focus->window() == window ? focus : window;
    }

    void Tick() {
        if (busy_ || acting_) return;  // the last step's action has not begun yet
        busy_ = true;
        waited_ += kTickMs;
        if (next_ >= steps_.size() && !lastScript_) {
            // A test in the same process goes on with a robot of its own.
            timer_.stop();
            if (log_) std::fclose(log_);
            deleteLater();
        } else if (next_ >= steps_.size()) {
            if (!Window()) waited_ = 0;
            if (waited_ > kStrayWindowMs)
                Fail("a window the script does not expect: " + Window()->windowTitle(), 4);
        } else if (Do(steps_[next_])) {
            ++next_;
            waited_ = 0;
        } else if (waited_ > kStepTimeoutMs) {
            Fail("timed out at: " + steps_[next_], 3);
        }
        busy_ = false;
    }

    // Does one step; false to try again at the next tick.
    bool Do(const QString& step) {
        const QString verb = step.section(' ', 0, 0), rest = step.section(' ', 1);
        if (verb == "gone") return !ModelessDialog(rest);
        QWidget* window = Window();
        if (!window) return false;
        if (verb == "expect") {
            if (window->metaObject()->className() != rest.section(' ', 0, 0) || window->windowTitle() != rest.section(' ', 1))
                return false;
            Describe(window);
        } else if (verb == "filled") {  // once the window's bar has this many steps, as "expect"
            const auto* bar = window->findChild<QProgressBar*>();
            if (!bar || bar->value() < rest.toInt()) return false;
            Describe(window);
        } else if (verb == "list") {
            return List(window);
        } else if (verb == "state") {
            LogState(window, rest);
        } else if (verb == "scrolled") {
            const auto* area = window->findChild<QAbstractScrollArea*>();
            const QScrollBar* bar = area ? area->verticalScrollBar() : nullptr;
            Log(bar ? QString("scrolled %1 %2").arg(bar->value()).arg(bar->maximum()) : QString("scrolled none"));
        } else if (verb == "shot") {
            Picture(window).save(rest);
        } else {
            // What a person does may open a window of its own, with a loop of
            // its own: done from the event loop, not from inside this step.
            QPointer<QWidget> target = window;
            acting_ = true;
            QTimer::singleShot(0, this, [this, target, verb, rest] {
                acting_ = false;
                if (target) Act(target, verb, rest);
            });
        }
        return true;
    }

    void Act(QWidget* window, const QString& verb, const QString& rest) {
        if (verb == "type") {
            Type(Keyboard(window), rest);
        } else if (verb == "paste") {
            QGuiApplication::clipboard()->setText(rest);
            QTest::keyClick(Keyboard(window), Qt::Key_V, Qt::ControlModifier);
        } else if (verb == "key") {
            const QKeyCombination key = QKeySequence(rest)[0];
            QTest::keyClick(Keyboard(window), key.key(), key.keyboardModifiers());
        } else if (verb == "held") {
            const QKeyCombination key = QKeySequence(rest)[0];
            for (int i = 0; i < 3; ++i) {
                QKeyEvent repeat(QEvent::KeyPress, key.key(), key.keyboardModifiers(), QString(), true);
                QCoreApplication::sendEvent(Keyboard(window), &repeat);
            }
            QKeyEvent release(QEvent::KeyRelease, key.key(), key.keyboardModifiers());
            QCoreApplication::sendEvent(Keyboard(window), &release);
        } else if (verb == "click") {
            QAbstractButton* button = Button(window, rest);
            if (!button) Fail("no button " + rest, 3);
            QTest::mouseClick(button, Qt::LeftButton, {}, WhereToClick(button));
        } else if (verb == "close") {
            QCloseEvent close;
            QCoreApplication::sendEvent(window->windowHandle(), &close);
        } else {
            Fail("unknown step " + verb, 3);
        }
    }

    // Key by key; a letter beyond ASCII as a keyboard layout sends it, by its text.
    static void Type(QWidget* target, const QString& text) {
        for (const QChar c : text) {
            if (c.unicode() < 0x80)
                QTest::keyClick(target, char(c.unicode()));
            else
                QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }

    static QAbstractButton* Button(QWidget* window, const QString& text) {
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
            if (button->isVisible() && Plain(button->text()) == text) return button;
        return nullptr;
    }

    // A person clicks a radio button on its circle, any other button in its middle.
    static QPoint WhereToClick(QAbstractButton* button) {
        auto* radio = qobject_cast<QRadioButton*>(button);
        if (!radio) return button->rect().center();
        return RadioPart(radio, QStyle::SE_RadioButtonIndicator).center();
    }

    static QRect RadioPart(QRadioButton* radio, QStyle::SubElement part) {
        QStyleOptionButton option;
        option.initFrom(radio);
        option.text = radio->text();
        return radio->style()->subElementRect(part, &option, radio);
    }

    static QString Box(const QWidget* widget) {
        const QRect r = widget->geometry();
        return QString("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }

    // Whether the window and each button it shows lie within its screen's
    // available area: a button past the screen's edge can't be reached.
    static bool WithinScreen(QWidget* window) {
        const QScreen* screen = window->screen();
        if (!screen) return false;
        const QRect room = screen->availableGeometry();
        if (!room.contains(window->frameGeometry())) return false;
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
            if (button->isVisibleTo(window) && !room.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())))
                return false;
        return true;
    }

    void Describe(QWidget* window) {
        Log(QString("window %1 %2").arg(window->metaObject()->className(), window->windowTitle()));
        Log(QString("size %1 %2").arg(window->width()).arg(window->height()));
        Log(QString("within-screen %1").arg(WithinScreen(window) ? 1 : 0));
        if (window->windowFlags() & Qt::WindowContextHelpButtonHint) Log("help-button");
        if (window->windowFlags() & Qt::WindowCloseButtonHint) Log("close-button");
        if (window->windowFlags() & Qt::WindowMinimizeButtonHint) Log("minimize-button");
        if (window->windowFlags() & Qt::WindowMaximizeButtonHint) Log("maximize-button");
        if (auto* box = qobject_cast<QMessageBox*>(window)) {
            Log("text " + Escaped(box->text()));
            Log(QString("format %1").arg(box->textFormat()));
            Log(QString("icon %1").arg(box->icon()));
            for (QAbstractButton* button : box->buttons()) Log("button " + Plain(button->text()));
            return;
        }
        if (auto* chooser = qobject_cast<QFileDialog*>(window)) {
            for (QComboBox* combo : chooser->findChildren<QComboBox*>("fileTypeCombo"))
                for (int i = 0; i < combo->count(); ++i) Log("filter " + combo->itemText(i));
            for (QLineEdit* edit : chooser->findChildren<QLineEdit*>("fileNameEdit")) Log("name " + edit->text());
            return;
        }
        if (QWidget* focus = QApplication::focusWidget()) Log(QString("focus %1").arg(focus->metaObject()->className()));
        // A dialog of the program's own: its controls in tab order.
        for (QWidget* control : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (auto* edit = qobject_cast<QLineEdit*>(control)) {
                Log(QString("edit %1 %2 %3").arg(Box(edit)).arg(edit->echoMode()).arg(edit->text()));
            } else if (auto* radio = qobject_cast<QRadioButton*>(control)) {
                const QRect circle = RadioPart(radio, QStyle::SE_RadioButtonIndicator);
                const QRect label = RadioPart(radio, QStyle::SE_RadioButtonContents);
                Log(QString("radio %1 %2 %3 %4 %5")
                        .arg(Box(radio))
                        .arg(circle.center().x())
                        .arg(label.center().x())
                        .arg(radio->isChecked() ? 1 : 0)
                        .arg(radio->text()));
            } else if (auto* push = qobject_cast<QPushButton*>(control)) {
                Log(QString("push %1 %2").arg(Box(push), push->text()));
            } else if (auto* label = qobject_cast<QLabel*>(control)) {
                Log(QString("label %1 %2").arg(Box(label), label->text()));
            } else if (auto* bar = qobject_cast<QProgressBar*>(control)) {
                Log(QString("bar %1 %2 %3 %4").arg(Box(bar)).arg(bar->value()).arg(bar->minimum()).arg(bar->maximum()));
            }
        }
    }

    void LogState(QWidget* window, const QString& key) {
        QWidget* focus = QApplication::focusWidget();
        QString line = "state " + key + " " + (focus ? focus->property("orvId").toString() : QString("none"));
        for (auto* radio : window->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly))
            line += radio->isChecked() ? " 1" : " 0";
        Log(line);
    }

    bool List(QWidget* window) {
        auto* view = window->findChild<QListView*>("listView");
        if (!view || !view->model()) Fail("no folder listing", 3);
        const QAbstractItemModel* model = view->model();
        const int rows = model->rowCount(view->rootIndex());
        if (rows == 0) return false;  // still being read
        QStringList names;
        for (int row = 0; row < rows; ++row) names << model->index(row, 0, view->rootIndex()).data().toString();
        names.sort();
        Log("listed " + names.join('|'));
        auto* details = window->findChild<QTreeView*>("treeView");
        if (!details || !details->header() || details->model() != model) return true;
        for (int column = 0; column < details->header()->count(); ++column) {
            int needed = details->header()->sectionSizeHint(column);
            for (int row = 0; row < rows; ++row)
                needed = std::max(needed, details->sizeHintForIndex(model->index(row, column, view->rootIndex())).width());
            Log(QString("column %1 %2 %3").arg(column).arg(details->columnWidth(column)).arg(needed));
        }
        return true;
    }

    // The window as it looks, with a caption bar of its own drawn above it:
    // off screen there is no window manager to draw one.
    static QImage Picture(QWidget* window) {
        const QPixmap inside = window->grab();
        const int border = 1, bar = 24;
        QImage picture(inside.width() + 2 * border, inside.height() + bar + 2 * border, QImage::Format_RGB32);
        picture.fill(QColor(0x4a, 0x6e, 0xa9));
        QPainter painter(&picture);
        painter.drawPixmap(border, bar + border, inside);
        painter.setPen(Qt::white);
        QFont font = window->font();
        font.setBold(true);
        painter.setFont(font);
        const QRect caption(8, 0, picture.width() - 16, bar);
        painter.drawText(caption, Qt::AlignVCenter | Qt::AlignLeft, window->windowTitle());
        const Qt::WindowFlags flags = window->windowFlags();
        QString buttons;
        if (flags & Qt::WindowContextHelpButtonHint) buttons += "?  ";
        if (flags & Qt::WindowMinimizeButtonHint) buttons += "\u2013  ";
        if (flags & Qt::WindowMaximizeButtonHint) buttons += "\u25a1  ";
        if (flags & Qt::WindowCloseButtonHint) buttons += "\u2715";
        painter.drawText(caption, Qt::AlignVCenter | Qt::AlignRight, buttons);
        return picture;
    }

    QStringList steps_;
    int next_ = 0;
    int waited_ = 0;
    bool busy_ = false;
    bool acting_ = false;
    bool lastScript_;
    QTimer timer_;
    std::FILE* log_ = nullptr;
};

// Preloaded into the program: the script and the log named by the
// environment, for the whole run.
void StartPreloadedRobot() {
    if (!qEnvironmentVariableIsSet("ORV_ROBOT_SCRIPT")) return;
    QStringList steps;
    QFile script(qEnvironmentVariable("ORV_ROBOT_SCRIPT"));
    if (script.open(QIODevice::ReadOnly | QIODevice::Text))
        for (const QString& line : QString::fromUtf8(script.readAll()).split('\n'))
            if (!line.trimmed().isEmpty()) steps << line;
    new Robot(steps, qEnvironmentVariable("ORV_ROBOT_LOG"), true);
}

}  // namespace

void StartRobot(const QStringList& steps, const QString& logPath) { new Robot(steps, logPath, false); }

Q_COREAPP_STARTUP_FUNCTION(StartPreloadedRobot)
