// The file-open chooser: Qt's own file dialog (never the desktop's, which
// would keep a list of recent files), with the record's title and filters.
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QMessageBox>
#include <QScrollBar>
#include <QShowEvent>
#include <QTreeView>

#include <algorithm>
#include <cstring>

#include "platform/posix/qt/desktop_qt.h"

namespace {

class FileChooser : public QFileDialog {
public:
    FileChooser(const OPENFILENAMEA& choice) : flags_(choice.Flags), maxFile_(choice.nMaxFile) {
        setWindowTitle(choice.lpstrTitle ? FromProgram(choice.lpstrTitle) : QStringLiteral("Open"));
        setOption(QFileDialog::DontUseNativeDialog);
        setAcceptMode(QFileDialog::AcceptOpen);
        setFileMode((flags_ & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        // Each filter is shown by its name alone, as the record gives it.
        setOption(QFileDialog::HideNameFilterDetails);
        const QStringList filters = Filters(choice.lpstrFilter);
        if (!filters.isEmpty()) setNameFilters(filters);
        if (choice.lpstrFile && choice.lpstrFile[0]) selectFile(FromProgram(choice.lpstrFile));
    }

    // Qt's dialog refuses a missing file itself, but would take a name in a
    // missing folder, or one too long for the record: those are refused here
    // with the dialog left open, since the user chose a file, not to stop.
    void accept() override {
        const QStringList names = selectedFiles();
        if (!names.isEmpty() && std::size_t(QFile::encodeName(names.first()).size()) >= maxFile_) {
            QMessageBox::warning(this, windowTitle(), QString::fromStdString(NameTooLong(maxFile_)));
            return;
        }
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

protected:
    // Qt's default size cuts the detail view's columns ("pla…ent" for a
    // type): on first showing, each gets the width its texts take for an
    // ordinary file, and the window grows about its middle to hold them, as
    // far as the screen has room (Qt's own size does not ask that either).
    void showEvent(QShowEvent* event) override {
        QFileDialog::showEvent(event);
        if (fitted_) return;
        fitted_ = true;
        FitColumns();
        KeepInRoom(*this);
    }

private:
    void FitColumns() {
        auto* view = findChild<QTreeView*>("treeView");
        if (!view || !view->header() || view->header()->count() < 4) return;
        const QFontMetrics metrics(view->font());
        const QLocale locale;
        const int padding = 3 * metrics.averageCharWidth();
        const int icon = view->iconSize().isValid() ? view->iconSize().width()
                                                    : style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
        const int widths[4] = {
            metrics.horizontalAdvance(QStringLiteral("An ordinary long file name.txt")) + icon + padding,
            std::max(metrics.horizontalAdvance(locale.formattedDataSize(1023)),
                     metrics.horizontalAdvance(locale.formattedDataSize(qint64(999) << 30))) + padding,
            metrics.horizontalAdvance(QStringLiteral("plain text document")) + padding,
            metrics.horizontalAdvance(locale.toString(QDateTime(QDate(2026, 12, 28), QTime(20, 58, 58)),
                                                      QLocale::ShortFormat)) + padding,
        };
        int wanted = view->verticalScrollBar()->sizeHint().width();
        for (int column = 0; column < 4; ++column) {
            view->header()->resizeSection(column, std::max(widths[column], view->header()->sectionSizeHint(column)));
            wanted += view->header()->sectionSize(column);
        }
        const int more = wanted - view->viewport()->width();
        if (more > 0) setGeometry(x() - more / 2, y(), width() + more, height());
    }

    // The record's pairs of name and patterns ("*.txt;*.doc"), ended by an
    // empty name, as Qt's "name (patterns)"; "*.*", every name there, with a
    // dot or without, is Qt's "*".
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
    DWORD maxFile_;
    bool fitted_ = false;
};

}  // namespace

BOOL DesktopGetOpenFileName(OPENFILENAMEA* choice) {
    if (!choice->lpstrFile || choice->nMaxFile == 0) return FALSE;
    FileChooser chooser(*choice);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return FALSE;
    const QByteArray name = QFile::encodeName(chooser.selectedFiles().first());
    if (std::size_t(name.size()) >= choice->nMaxFile) return FALSE;  // accept() has refused it already
    std::memcpy(choice->lpstrFile, name.constData(), std::size_t(name.size()) + 1);
    return TRUE;
}

// Qt's chooser is always shown: FALSE is the user's Cancel.
DWORD DesktopCommDlgExtendedError() { return 0; }
