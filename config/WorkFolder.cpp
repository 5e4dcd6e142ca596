#include "WorkFolder.h"

#include "platform/Files.h"
#include "platform/ProgramPath.h"

std::string WorkFolderForProgram(const std::string& programPath) {
    const size_t bin = programPath.find("/bin/");
    const std::string prefix =
        bin == std::string::npos ? std::string() : programPath.substr(0, bin);
    return prefix + "/tmp";
}

std::string CurrentWorkFolder() {
    std::string path;
    if (!plat::ProgramPath(&path)) {
        return ".";
    }
    return WorkFolderForProgram(path);
}

bool WriteWorkFile(const std::string& path, const void* data, std::size_t size) {
    return plat::WriteFile(path, data, size, {plat::WriteMode::Fresh, 0600});
}
