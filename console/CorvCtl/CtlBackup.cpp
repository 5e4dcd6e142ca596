// CorvCtl backup [--partial] FOLDER: the diagnostics archive for scripts and
// command-line users, the same run as the desktop program's. --partial
// archives what the sensor lets be read and lists what was left out.
#include "CtlCommands.h"

#include "BackupFileSystem.h"
#include "ConfigContext.h"
#include "CtlJson.h"
#include "CtlOutput.h"
#include "CtlProgress.h"
#include "CtlSession.h"
#include "TextUtil.h"

#include <cstdio>

int RunBackup(const CtlOptions& options, const std::vector<std::string>& args) {
    const bool partial = args.size() == 2 && args[0] == "--partial";
    if (args.size() == 2 && !partial) {
        return ReportUsage("backup takes [--partial] FOLDER");
    }
    // A sensor that is not there is told apart from one that cannot be read.
    {
        CtlSession session(options);
        if (!session.Open()) {
            return kExitFailed;
        }
    }
    const std::string& folder = args.back();
    ConfigContext context;
    context.m_Sensor = options.sensor;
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
    if (written && options.json) {
        nlohmann::json doc = nlohmann::json::object();
        SetTextField(doc, "archive", archive);
        doc["complete"] = leftOut.empty();
        nlohmann::json parts = nlohmann::json::array();
        for (const std::string& line : leftOut) {
            bool valid = true;
            parts.push_back(ToValidUtf8(line, &valid));
        }
        doc["left_out"] = std::move(parts);
        if (!PrintJsonDocument(doc)) {
            return kExitFailed;
        }
    }
    if (written) {
        if (!options.json) {
            std::fprintf(CtlOut(), "%s\n", archive.c_str());
        }
        // An archive with parts left out is written, but the backup is not
        // complete: the exit code says so.
        for (const std::string& line : leftOut)
            std::fprintf(CtlErr(), "CorvCtl: left out: %s\n", line.c_str());
        return leftOut.empty() ? kExitOk : kExitFailed;
    }
    const std::string message = Narrow(context.m_Message);
    // The archive run's own message, as the desktop program shows it.
    const std::string line = message.empty()
                                 ? "CorvCtl: backup failed: the local copy folder could not be made"
                                 : message;
    std::fprintf(CtlErr(), "%s\n", line.c_str());
    return RecordFailure(kExitFailed, line.rfind("CorvCtl: ", 0) == 0 ? line.substr(9) : line);
}
