#include "BackupProgressDlg.h"

#include <QCloseEvent>
#include <QCoreApplication>

CBackupProgressDlg::CBackupProgressDlg(QWidget* owner) : QProgressDialog(owner) {
    setWindowTitle(QStringLiteral("Create Diagnostics File"));
    setLabelText(QStringLiteral("Reading the sensor's file list..."));
    setCancelButton(nullptr);
    setWindowModality(Qt::ApplicationModal);
    setMinimumDuration(0);
    setAutoClose(false);
    setAutoReset(false);
    setRange(0, 0); // busy until the files are counted
}

void CBackupProgressDlg::Begin() {
    show();
    Repaint();
}

void CBackupProgressDlg::SetFiles(std::size_t done, std::size_t found) {
    const auto clamp = [](std::size_t n) { return n > 0x7FFFFFFF ? 0x7FFFFFFF : int(n); };
    if (found == 0) {
        setRange(0, 1); // nothing to archive is a full bar, not a busy one
        setValue(1);
    } else {
        setRange(0, clamp(found));
        setValue(clamp(done < found ? done : found));
    }
    setLabelText(QStringLiteral("Archived %1 of %2 files").arg(done).arg(found));
    Repaint();
}

void CBackupProgressDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
}

void CBackupProgressDlg::Repaint() {
    // Between two files only: the archive runs on this thread, and no user
    // input may start another action meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
