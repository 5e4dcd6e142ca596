// The progress dialog of "Create Diagnostics File": files archived of files
// found while the archive is written. Modal, without Cancel: the run ends
// by itself, in success or in its failure status.
#pragma once

#include <QProgressDialog>

#include <cstddef>

class CBackupProgressDlg : public QProgressDialog {
public:
    explicit CBackupProgressDlg(QWidget* owner);

    // Shows the dialog and lets it paint before the sensor is read.
    void Begin();
    // done of found files; repaints before it returns.
    void SetFiles(std::size_t done, std::size_t found);

protected:
    // Escape and the window's close button do nothing: there is no cancel.
    void reject() override {}
    void closeEvent(QCloseEvent* event) override;

private:
    void Repaint();
};
