// The progress window on the desktop, as template 2 lays it out: made once
// the run has taken long enough, brought up to date at each report, gone as
// the coding ends. Its Cancel button, Enter, Escape and its close box ask
// the run to stop.
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "core/amount.h"
#include "platform/posix/qt/desktop_qt.h"
#include "res/resource.h"

namespace {

constexpr int kBarSteps = 1000;
bool stopAsked = false;

class ProgressWindow : public LaidOutWindow {
public:
    // It may be minimized out of the way of a long run, but has nothing to
    // show larger. Modeless, beside the run's own work.
    ProgressWindow(LPCSTR source, LPCSTR target)
        : LaidOutWindow(kProgressWords, Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                            Qt::WindowMinimizeButtonHint) {
        Add<QLabel>(IDT_PROGRESS_FROM);
        ShowName(Add<QLabel>(IDT_PROGRESS_SOURCE), source);
        Add<QLabel>(IDT_PROGRESS_TO);
        ShowName(Add<QLabel>(IDT_PROGRESS_TARGET), target);
        bar_ = new QProgressBar(this);
        Place(bar_, IDP_PROGRESS_BAR);
        bar_->setRange(0, kBarSteps);  // and empty until told a share
        bar_->setTextVisible(false);   // no figure, as the Windows program's bar
        done_ = Add<QLabel>(IDT_PROGRESS_DONE);
        auto* cancel = Add<QPushButton>(IDCANCEL);
        cancel->setAutoDefault(false);  // drawn as before; Enter is TakeKey's
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        cancel->setFocus();
        show();
    }

    void Show(const CodingProgress& progress) {
        done_->setText(FromProgram(CodedAmountAndShare(progress.done, progress.total).c_str()));
        // A pipe or a device has no length to measure against: only what has
        // been coded so far is known, and the bar stays empty.
        if (progress.total > 0) bar_->setValue(int(double(progress.done) * kBarSteps / double(progress.total)));
    }

protected:
    // Cancel, Escape and the close box; the window stays until the run ends.
    void reject() override { stopAsked = true; }

    bool TakeKey(QObject*, const QKeyEvent& key) override {
        if (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) return false;
        reject();  // the focused button's, Cancel: the one there is
        return true;
    }

private:
    // A name too long for its place keeps its start and the file's own
    // name: its middle is cut out.
    static void ShowName(QLabel* label, LPCSTR name) {
        label->setTextFormat(Qt::PlainText);
        label->setText(label->fontMetrics().elidedText(FromProgram(name), Qt::ElideMiddle, label->width()));
    }

    // Made in the template's order, which is the order of its children.
    QProgressBar* bar_ = nullptr;
    QLabel* done_ = nullptr;
};

ProgressWindow* window = nullptr;

}  // namespace

bool DesktopReportProgress(const CodingProgress& progress, LPCSTR source, LPCSTR target) {
    if (!window) window = new ProgressWindow(source, target);
    window->Show(progress);
    QCoreApplication::processEvents();
    return !stopAsked;
}

bool DesktopEndProgress() {
    if (window) {
        // What the user did while the engine waited for a block (Cancel
        // pressed while a pipe stalled, say) is still to be seen: now.
        QCoreApplication::processEvents();
        delete window;
    }
    window = nullptr;
    return stopAsked;
}
