// The about box (dialog resource 100).
#pragma once

#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    // The control with the given resource identifier (1 "OK"); null for none.
    QWidget* Control(int id) const;
};

// The dialog font of the program's templates: the desktop's GUI face at 8 pt.
QFont DialogTemplateFont();
