// CorvConfigTool: the desktop configuration program for Tarn sensors.
#include "CorvConfigToolApp.h"

#include "platform/Interrupts.h"
#include "platform/StdStreams.h"

#include <QApplication>

// The one application object.
CCorvConfigToolApp theApp;

int main(int argc, char** argv) {
    // The device access library prints its diagnostics to standard output; a
    // desktop program has nobody reading it.
    plat::DiscardStandardOutput();
    // Before the toolkit starts its threads: a logout (SIGTERM, SIGHUP)
    // during a save waits until the sensor is whole again.
    plat::InstallInterruptHandling("CorvConfigTool");
    QApplication application(argc, argv);
    theApp.ParseCommandLine(QApplication::arguments());
    theApp.InitInstance();
    return theApp.ExitCode();
}
