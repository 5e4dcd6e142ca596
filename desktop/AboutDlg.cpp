// CAboutDlg: icon, version line, a line about the program, OK.
#include "AboutDlg.h"

#include "DialogUnits.h"
#include "ProgramIcon.h"
#include "Resource.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

// Changes a copy; the application's own font keeps its size.
QFont DialogTemplateFont() {
    QFont font = QApplication::font();
    font.setPointSize(8);
    return font;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(IDD_ABOUTBOX));
    setWindowTitle(QStringLiteral("About CorvConfigTool"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // Must come before the dialog units are built, since they are measured from this font and
    // every position below is scaled by them.
    setFont(DialogTemplateFont());
    const DialogUnits du(font());

    auto* icon = new QLabel(this);
    const QRect iconRect = du.Rect(11, 17, 20, 20);
    icon->setPixmap(ProgramIcon().pixmap(32, 32));
    // Only the corner is scaled; the size stays 32 pixels to match the pixmap.
    icon->setGeometry(iconRect.topLeft().x(), iconRect.topLeft().y(), 32, 32);

    auto* version = new QLabel(QStringLiteral("CorvConfigTool Version " CORV_VERSION), this);
    version->setGeometry(du.Rect(40, 10, 119, 8));
    auto* about = new QLabel(QStringLiteral("Tarn sensor configuration"), this);
    about->setGeometry(du.Rect(40, 25, 119, 8));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    // The decimal identifier as object name is what Control searches for.
    ok->setObjectName(QString::number(IDOK));
    ok->setProperty("ctrlId", IDOK);
    ok->setDefault(true);
    ok->setGeometry(du.Rect(178, 7, 50, 16));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // The controls have fixed positions and no layout, so the window must not be resized.
    setFixedSize(du.X(235), du.Y(55));
}

QWidget* CAboutDlg::Control(int id) const {
    // The labels carry no object name, so only the button can be found.
    return findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}
