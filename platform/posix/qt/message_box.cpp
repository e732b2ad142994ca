// Message boxes: the caption, the text as plain text, the information icon
// when asked for, and the buttons of the style.
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>

#include "platform/posix/qt/desktop_qt.h"

namespace {

// Qt's box takes the size its text asks for, up to the screen's width, but
// any height: the usage text on a small screen, or at a large scale, would
// put the box's buttons below the screen's edge. Where it does not fit, the
// text is given the room there is, in a scrolled area, and the buttons stay
// in reach.
class BoxThatFits : public QMessageBox {
protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);  // where Qt sets the box's size
        if (fitted_) return;
        fitted_ = true;
        const QRect room = RoomFor(*this);
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        auto* grid = qobject_cast<QGridLayout*>(layout());
        if (room.isEmpty() || height() <= room.height() || !label || !grid) return;
        const int over = height() - room.height();
        auto* scrolled = new QScrollArea(this);
        scrolled->setFrameShape(QFrame::NoFrame);
        scrolled->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scrolled->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scrolled->setWidgetResizable(true);
        // Tab reaches the text, whose arrow and page keys then scroll it, for
        // one who reads without a mouse; OK keeps the focus it starts with.
        scrolled->setFocusPolicy(Qt::TabFocus);
        const QSize text = label->size();
        delete grid->replaceWidget(label, scrolled);
        scrolled->setWidget(label);
        const int bar = scrolled->verticalScrollBar()->sizeHint().width();
        scrolled->setFixedSize(text.width() + bar, text.height() - over);
        setFixedSize(width() + bar, room.height());
        QRect place = geometry();
        place.moveCenter(room.center());
        setGeometry(place);
        KeepInRoom(*this);
    }

private:
    bool fitted_ = false;
};

}  // namespace

// The box says the message alone, as the Windows program's does.
void DesktopFileError(LPCSTR text, LPCSTR, int) { DesktopMessageBox(text, "Error", MB_OK); }

int DesktopMessageBox(LPCSTR text, LPCSTR caption, UINT type) {
    BoxThatFits box;
    box.setWindowTitle(FromProgram(caption));
    box.setTextFormat(Qt::PlainText);  // a file name holding "<b>" is shown as it is
    box.setText(FromProgram(text));
    box.setIcon((type & MB_ICONMASK) == MB_ICONINFORMATION ? QMessageBox::Information : QMessageBox::NoIcon);
    if ((type & MB_TYPEMASK) != MB_YESNOCANCEL) {
        box.setStandardButtons(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        box.exec();
        return IDOK;
    }
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Yes);
    // Escape and the close box answer Cancel, as the system's box does.
    box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    if (clicked == box.button(QMessageBox::Yes)) return IDYES;
    if (clicked == box.button(QMessageBox::No)) return IDNO;
    return IDCANCEL;
}
