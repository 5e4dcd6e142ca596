#include "WorkFolder.h"

#include "platform/PrivateFolder.h"
#include "platform/ProgramPath.h"

std::string WorkFolderForProgram(const std::string& programPath) {
    const size_t bin = programPath.find("/bin/");
    const std::string prefix =
        bin == std::string::npos ? std::string() : programPath.substr(0, bin);
    return prefix + "/tmp";
}

std::string UsableWorkFolder(const std::string& programPath) {
    const std::string installed = WorkFolderForProgram(programPath);
    if (plat::FolderWritable(installed)) {
        return installed;
    }
    std::string fallback;
    if (plat::EnsurePrivateDeviceFolder(kDeviceWorkFolderName, &fallback)) {
        return fallback;
    }
    return installed;
}

std::string CurrentWorkFolder() {
    std::string path;
    if (!plat::ProgramPath(&path)) {
        return ".";
    }
    return UsableWorkFolder(path);
}
