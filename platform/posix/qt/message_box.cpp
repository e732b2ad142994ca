// Message boxes: the caption, the text as plain text, the information icon
// when asked for, and the buttons of the style.
#include <QMessageBox>

#include "platform/posix/qt/desktop_qt.h"

// The box says the message alone, as the Windows program's does.
void DesktopFileError(LPCSTR text, LPCSTR, int) { DesktopMessageBox(text, "Error", MB_OK); }

int DesktopMessageBox(LPCSTR text, LPCSTR caption, UINT type) {
    QMessageBox box;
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
