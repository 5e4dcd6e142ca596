// The desktop program's start-up object: runs the main dialog modally and
// ends when it closes.
#pragma once

#include <QString>
#include <QStringList>

class CCorvConfigToolDlg;

class CCorvConfigToolApp {
public:
    // Reads the program's own options from the command line (what the
    // toolkit left of it):
    //   --screenshot FILE   show the dialog, query the sensor, save a PNG of
    //                       the window into FILE and close again.
    // Other arguments are ignored.
    void ParseCommandLine(const QStringList& arguments);

    // Runs the main dialog until it closes; answers false, so that the
    // program ends then.
    bool InitInstance();

    // The process exit code: 0, or in screenshot mode 2 when the window was
    // never shown, 3 when the picture could not be saved, 4 when the query
    // failed (the picture is saved then).
    int ExitCode() const { return m_ExitCode; }

private:
    void TakeScreenshot(CCorvConfigToolDlg& dialog);

    QString m_ScreenshotFile;
    int m_ExitCode = 0;
};
