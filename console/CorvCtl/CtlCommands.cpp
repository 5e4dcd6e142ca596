// The commands of CorvCtl: info, ls, get, put, rm, reset.
#include "CtlCommands.h"

#include "CtlSession.h"
#include "PathNames.h"
#include "SensorConfig.h"
#include "SensorFiles.h"
#include "StatusText.h"
#include "platform/Files.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Largest file a get accepts: what one reply packet can carry.
constexpr uint32_t kGetCapacity = 0x200000;
// Deepest folder nesting ls -R descends into; sensor paths are at most 63
// characters, so a real tree never comes near it.
constexpr int kMaxDepth = 32;
// The local file of get and put, as named on the command line: links are
// followed, a new file is the user's alone, and put reads anything that can
// be read to its end (a pipe too).
constexpr plat::WriteRule kLocalCopy{plat::WriteMode::Replace, 0600};
constexpr plat::ReadRule kAnyLocalFile{UINT64_MAX, plat::Links::Follow, false};

int NameLength(const std::string& path) {
    return static_cast<int>(path.size() + 1);
}

// Sensor names are outside input: control bytes are shown as '?' so that a
// name cannot drive the terminal.
std::string Printable(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            c = '?';
        }
    }
    return out;
}

// A listed name that can safely be joined to its folder's path.
bool IsDescendable(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\:") == std::string::npos && name.find('\0') == std::string::npos;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

struct Listed {
    std::string name;
    TarnFileAttributes attrs;
};

// The entries of one folder. False after reporting a failure. The listing
// holds the listing lock, which keeps another tool's change of folder out of
// this one's listing; a listing that never ends is cut off like the other
// tools' walks.
bool ListFolder(CtlSession& session, const std::string& folder, std::vector<Listed>* entries) {
    SensorListing listing(session.Conn(), folder);
    while (listing.Next()) {
        Listed entry;
        entry.attrs = listing.Attributes();
        entry.name.assign(listing.NameBytes(), static_cast<size_t>(listing.NameLength()));
        // Some firmware counts a terminating zero in the name length.
        while (!entry.name.empty() && entry.name.back() == '\0') {
            entry.name.pop_back();
        }
        entries->push_back(entry);
    }
    if (listing.Ended() || listing.CutOff()) {
        return true;
    }
    const SensorStep stop = listing.Stop();
    return session.Check(stop.call, stop.status);
}

char KindLetter(uint32_t kind) {
    return kind == TARN_ENTRY_DIRECTORY ? 'd' : kind == TARN_ENTRY_FILE ? 'f' : '?';
}

bool Walk(CtlSession& session, const std::string& folder, bool recursive, int depth) {
    std::vector<Listed> entries;
    if (!ListFolder(session, folder, &entries)) {
        return false;
    }
    for (const Listed& e : entries) {
        if (e.name == "." || e.name == "..") {
            continue;
        }
        std::printf("%c %10u %s\n", KindLetter(e.attrs.kind), e.attrs.size,
                    Printable(JoinPath(folder, e.name)).c_str());
    }
    if (!recursive) {
        return true;
    }
    for (const Listed& e : entries) {
        if (e.attrs.kind != TARN_ENTRY_DIRECTORY || !IsDescendable(e.name)) {
            continue;
        }
        if (depth >= kMaxDepth) {
            std::fprintf(stderr, "CorvCtl: %s nests deeper than %d folders; not descending\n",
                         Printable(JoinPath(folder, e.name)).c_str(), kMaxDepth);
            return false;
        }
        if (!Walk(session, JoinPath(folder, e.name), true, depth + 1)) {
            return false;
        }
    }
    return true;
}

int RunInfo(const CtlOptions& options, const std::vector<std::string>&) {
    CtlSession session(options);
    if (!session.Open()) {
        return kExitFailed;
    }
    TarnConfigRecord config;
    if (!session.Check("Tarn_Get_Config", Tarn_Get_Config(session.Conn(), &config))) {
        return kExitFailed;
    }
    std::printf("Device Type:     %s\n",
                DeviceTypeName(DeviceTypeOf(config.vendorId, config.productId)));
    std::printf("Vendor ID:       %u\n", static_cast<unsigned>(config.vendorId));
    std::printf("Product ID:      %u\n", static_cast<unsigned>(config.productId));
    std::printf("Serial Number:   %u\n", static_cast<unsigned>(config.serialNumber));
    std::printf("Firmware Rev:    %u\n", static_cast<unsigned>(config.firmwareRev));
    return kExitOk;
}

int RunLs(const CtlOptions& options, const std::vector<std::string>& args) {
    bool recursive = false;
    std::string folder = "A:/";
    bool haveFolder = false;
    for (const std::string& arg : args) {
        if (arg == "-R" && !recursive) {
            recursive = true;
        } else if (!haveFolder && (arg.empty() || arg[0] != '-')) {
            folder = arg;
            haveFolder = true;
        } else {
            std::fprintf(stderr, "CorvCtl: ls takes [-R] [PATH], not '%s'\n", arg.c_str());
            return kExitUsage;
        }
    }
    CtlSession session(options);
    if (!session.Open()) {
        return kExitFailed;
    }
    return Walk(session, folder, recursive, 0) ? kExitOk : kExitFailed;
}

// The last component of a sensor path, for a default local file name.
std::string BaseName(const std::string& sensorPath) {
    const size_t cut = sensorPath.find_last_of("/:");
    return cut == std::string::npos ? sensorPath : sensorPath.substr(cut + 1);
}

int RunGet(const CtlOptions& options, const std::vector<std::string>& args) {
    const std::string& sensorPath = args[0];
    const std::string local = args.size() > 1 ? args[1] : BaseName(sensorPath);
    // A local name taken from the sensor path follows the rules of every
    // name that crosses to the PC: one plain component in this folder.
    if (local.empty() || (args.size() == 1 && !IsSafeNameComponent(local))) {
        std::fprintf(stderr, "CorvCtl: %s names no file; give LOCALFILE\n", sensorPath.c_str());
        return kExitUsage;
    }
    CtlSession session(options);
    if (!session.Open()) {
        return kExitFailed;
    }
    SensorFileData file;
    const SensorStep read = ReadSensorFile(session.Conn(), sensorPath, &file, kGetCapacity);
    if (!session.Check(read.call, read.status)) {
        return kExitFailed;
    }
    const std::vector<uint8_t> data(file.bytes.get(), file.bytes.get() + file.size);
    file.bytes.reset();
    if (local == "-") {
        const bool written =
            data.empty() || std::fwrite(data.data(), 1, data.size(), stdout) == data.size();
        return written && std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
    }
    if (!plat::WriteFile(local, data.data(), data.size(), kLocalCopy)) {
        std::fprintf(stderr, "CorvCtl: cannot write %s\n", local.c_str());
        return kExitFailed;
    }
    return kExitOk;
}

int RunPut(const CtlOptions& options, const std::vector<std::string>& args) {
    const std::string& local = args[0];
    const std::string& sensorPath = args[1];
    std::vector<uint8_t> data;
    if (plat::ReadFile(local, data, kAnyLocalFile) != plat::ReadResult::Ok) {
        std::fprintf(stderr, "CorvCtl: cannot read %s\n", local.c_str());
        return kExitFailed;
    }
    if (data.size() > TARN_MAX_WRITE_SIZE) {
        std::fprintf(stderr, "CorvCtl: %s has %zu bytes; a sensor file holds at most %u\n",
                     local.c_str(), data.size(), TARN_MAX_WRITE_SIZE);
        return kExitFailed;
    }
    CtlSession session(options);
    if (!session.Open()) {
        return kExitFailed;
    }
    TarnFileAttributes attrs;
    std::memset(&attrs, 0, sizeof attrs);
    attrs.size = static_cast<uint32_t>(data.size());
    attrs.kind = TARN_ENTRY_FILE;
    return session.Check("Tarn_File_Write",
                         Tarn_File_Write(session.Conn(), sensorPath.c_str(), NameLength(sensorPath),
                                         data.data(), attrs))
               ? kExitOk
               : kExitFailed;
}

int RunRm(const CtlOptions& options, const std::vector<std::string>& args) {
    CtlSession session(options);
    if (!session.Open()) {
        return kExitFailed;
    }
    const std::string& sensorPath = args[0];
    return session.Check("Tarn_File_Delete", Tarn_File_Delete(session.Conn(), sensorPath.c_str(),
                                                              NameLength(sensorPath)))
               ? kExitOk
               : kExitFailed;
}

int RunReset(const CtlOptions& options, const std::vector<std::string>&) {
    CtlSession session(options);
    if (!session.Open()) {
        return kExitFailed;
    }
    return session.Check("Tarn_Reset", Tarn_Reset(session.Conn())) ? kExitOk : kExitFailed;
}

} // namespace

const CtlCommandSpec kCtlCommands[] = {
    {"info", "", "print the sensor's identity from its configuration record", 0, 0, RunInfo},
    {"ls", "[-R] [PATH]", "list a sensor folder (default A:/); -R the whole tree", 0, 2, RunLs},
    {"get", "SENSORPATH [LOCALFILE]", "copy a sensor file here (LOCALFILE - for standard output)",
     1, 2, RunGet},
    {"put", "LOCALFILE SENSORPATH", "copy a local file to the sensor", 2, 2, RunPut},
    {"rm", "SENSORPATH", "delete a sensor file", 1, 1, RunRm},
    {"reset", "", "restart the sensor", 0, 0, RunReset},
    {"backup", "[--partial] FOLDER",
     "write the diagnostics archive of the sensor's files into FOLDER; --partial: of what can "
     "be read, listing what was left out",
     1, 2, RunBackup},
    {nullptr, nullptr, nullptr, 0, 0, nullptr},
};

void ReportCallFailure(const char* call, int status) {
    const std::string name = StatusName(status, StatusRows::FileSystem);
    if (name.rfind("Unknown error code", 0) == 0) {
        std::fprintf(stderr, "CorvCtl: %s returned status %d\n", call, status);
    } else {
        std::fprintf(stderr, "CorvCtl: %s returned %s (%d)\n", call, name.c_str(), status);
    }
}
