// CorvCtl backup [--partial] FOLDER: the diagnostics archive for scripts and
// command-line users, the same run as the desktop program's. --partial
// archives what the sensor lets be read and lists what was left out.
#include "CtlCommands.h"

#include "BackupFileSystem.h"
#include "ConfigContext.h"
#include "CtlOutput.h"
#include "CtlProgress.h"
#include "TextUtil.h"

#include <cstdio>

int RunBackup(const CtlOptions& options, const std::vector<std::string>& args) {
    // The archive run opens the first sensor itself, as every configuration
    // core operation does; a request for another one cannot be honoured.
    if (options.index != 0 || options.comPort != 0 || !options.portPath.empty()) {
        std::fprintf(stderr,
                     "CorvCtl: backup always reads the first sensor (no --index/--com/--port)\n");
        return kExitUsage;
    }
    const bool partial = args.size() == 2 && args[0] == "--partial";
    if (args.size() == 2 && !partial) {
        std::fprintf(stderr, "CorvCtl: backup takes [--partial] FOLDER\n");
        return kExitUsage;
    }
    const std::string& folder = args.back();
    ConfigContext context;
    std::string archive;
    std::vector<std::string> leftOut;
    CtlProgress progress(options);
    progress.FollowBackup();
    const BackupProgress files = [&progress](std::size_t done, std::size_t found) {
        progress.Files(done, found);
    };
    const bool written =
        partial ? BackupReadableParts(folder.c_str(), context, &archive, &leftOut, files)
                : BackupFileSystem(folder.c_str(), context, &archive, files);
    progress.Finish();
    if (written) {
        std::fprintf(CtlOut(), "%s\n", archive.c_str());
        // An archive with parts left out is written, but the backup is not
        // complete: the exit code says so.
        for (const std::string& line : leftOut)
            std::fprintf(stderr, "CorvCtl: left out: %s\n", line.c_str());
        return leftOut.empty() ? kExitOk : kExitFailed;
    }
    const std::string message = Narrow(context.m_Message);
    std::fprintf(stderr, "%s\n",
                 message.empty() ? "CorvCtl: backup failed: the local copy folder could not be made"
                                 : message.c_str());
    return kExitFailed;
}
