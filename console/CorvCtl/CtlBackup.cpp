// CorvCtl backup FOLDER: the diagnostics archive for scripts and
// command-line users, the same run as the desktop program's.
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
    ConfigContext context;
    std::string archive;
    CtlProgress progress(options);
    progress.FollowBackup();
    const bool written = BackupFileSystem(
        args[0].c_str(), context, &archive,
        [&progress](std::size_t done, std::size_t found) { progress.Files(done, found); });
    progress.Finish();
    if (written) {
        std::fprintf(CtlOut(), "%s\n", archive.c_str());
        return kExitOk;
    }
    const std::string message = Narrow(context.m_Message);
    std::fprintf(stderr, "%s\n",
                 message.empty() ? "CorvCtl: backup failed: the local copy folder could not be made"
                                 : message.c_str());
    return kExitFailed;
}
