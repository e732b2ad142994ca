// The file-open chooser: Qt's own file dialog (never the desktop's, which
// would keep a list of recent files), with the record's title and filters.
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <cstring>

#include "platform/posix/qt/desktop_qt.h"

namespace {

class FileChooser : public QFileDialog {
public:
    FileChooser(const OPENFILENAMEA& choice) : flags_(choice.Flags) {
        setWindowTitle(choice.lpstrTitle ? FromProgram(choice.lpstrTitle) : QStringLiteral("Open"));
        setOption(QFileDialog::DontUseNativeDialog);
        setAcceptMode(QFileDialog::AcceptOpen);
        setFileMode((flags_ & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        // Each filter is shown by its name alone, as the record gives it.
        setOption(QFileDialog::HideNameFilterDetails);
        const QStringList filters = Filters(choice.lpstrFilter);
        if (!filters.isEmpty()) setNameFilters(filters);
        if (choice.nFilterIndex > 0 && int(choice.nFilterIndex) <= filters.size())
            selectNameFilter(filters[int(choice.nFilterIndex) - 1]);
        if (choice.lpstrFile && choice.lpstrFile[0]) selectFile(FromProgram(choice.lpstrFile));
    }

    // Qt's dialog refuses a missing file itself; a name in a missing folder
    // it would take, so that is refused here, the dialog staying open.
    void accept() override {
        const QStringList names = selectedFiles();
        if (!names.isEmpty() && (flags_ & OFN_PATHMUSTEXIST)) {
            const QFileInfo name(names.first());
            if (!name.exists() && !QFileInfo(name.absolutePath()).isDir()) {
                QMessageBox::warning(this, windowTitle(),
                                     name.absolutePath() + tr("\nFolder not found.\nCheck the path and try again."));
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    // The record's pairs of name and patterns ("*.txt;*.doc"), ended by an
    // empty name, as Qt's "name (patterns)". "*.*" matches every name there,
    // with or without a dot, which for Qt is "*".
    static QStringList Filters(LPCSTR pairs) {
        QStringList filters;
        for (const char* at = pairs; at && *at;) {
            const QString name = FromProgram(at);
            at += std::strlen(at) + 1;
            QStringList patterns = FromProgram(at).split(';', Qt::SkipEmptyParts);
            at += std::strlen(at) + 1;
            for (QString& pattern : patterns)
                if (pattern.trimmed() == "*.*") pattern = "*";
            filters << name + " (" + patterns.join(' ') + ")";
        }
        return filters;
    }

    DWORD flags_;
};

}  // namespace

BOOL DesktopGetOpenFileName(OPENFILENAMEA* choice) {
    if (!choice->lpstrFile || choice->nMaxFile == 0) return FALSE;
    FileChooser chooser(*choice);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return FALSE;
    const QByteArray name = QFile::encodeName(chooser.selectedFiles().first());
    if (std::size_t(name.size()) >= choice->nMaxFile) return FALSE;  // the name does not fit
    std::memcpy(choice->lpstrFile, name.constData(), std::size_t(name.size()) + 1);
    return TRUE;
}
