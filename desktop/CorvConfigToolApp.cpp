// CCorvConfigToolApp: start-up, and the screenshot run used to look at the
// dialog on a machine without a person in front of it.
#include "CorvConfigToolApp.h"

#include "CorvConfigToolDlg.h"
#include "DialogPrompts.h"
#include "Resource.h"

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <cstdio>

namespace {

// Prompts for the screenshot run: nobody is there to answer, so messages go
// to standard error and every question is answered in the negative.
class UnattendedPrompts : public IDialogPrompts {
public:
    void Message(QWidget*, const QString& text, Icon) override {
        std::fprintf(stderr, "CorvConfigTool: %s\n", text.toLocal8Bit().constData());
    }
    bool AskYesNo(QWidget*, const QString&) override { return false; }
    int BrowseForFolder(QWidget*, const QString&, QString&) override { return 2; }
    int RunDialog(QDialog&) override { return QDialog::Rejected; }
};

const int kExposeWaitMs = 10000;

} // namespace

void CCorvConfigToolApp::ParseCommandLine(const QStringList& arguments) {
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--screenshot") && i + 1 < arguments.size()) {
            m_ScreenshotFile = arguments[++i];
        }
    }
}

bool CCorvConfigToolApp::InitInstance() {
    // The toolkit keeps no settings for this program; the name only says
    // whose they would be.
    QCoreApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
    QCoreApplication::setApplicationName(QStringLiteral("CorvConfigTool"));

    QtDialogPrompts interactive;
    UnattendedPrompts unattended;
    const bool screenshot = !m_ScreenshotFile.isEmpty();
    CCorvConfigToolDlg dialog(screenshot ? static_cast<IDialogPrompts&>(unattended)
                                         : static_cast<IDialogPrompts&>(interactive));
    if (screenshot) {
        QTimer::singleShot(0, &dialog, [this, &dialog] { TakeScreenshot(dialog); });
    }
    dialog.exec();
    return false;
}

void CCorvConfigToolApp::TakeScreenshot(CCorvConfigToolDlg& dialog) {
    QElapsedTimer waited;
    waited.start();
    while (!dialog.windowHandle() || !dialog.windowHandle()->isExposed()) {
        if (waited.elapsed() > kExposeWaitMs) {
            std::fprintf(stderr, "CorvConfigTool: the dialog window never appeared\n");
            m_ExitCode = 2;
            dialog.reject();
            return;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    static_cast<QPushButton*>(dialog.Control(IDC_QUERY))->click();
    QCoreApplication::processEvents();
    if (!dialog.grab().save(m_ScreenshotFile, "PNG")) {
        std::fprintf(stderr, "CorvConfigTool: cannot write %s\n",
                     m_ScreenshotFile.toLocal8Bit().constData());
        m_ExitCode = 3;
    } else if (dialog.m_strSensorInfo.empty()) {
        m_ExitCode = 4;
    }
    dialog.reject();
}
