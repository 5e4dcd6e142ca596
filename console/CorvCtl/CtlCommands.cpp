// The commands of CorvCtl: info, ls, get, put, rm, reset, and the table of
// all commands (list, backup and restore live in their own files).
#include "CtlCommands.h"

#include "CtlJson.h"
#include "CtlListing.h"
#include "CtlOutput.h"
#include "CtlProgress.h"
#include "CtlSession.h"
#include "PathNames.h"
#include "SensorConfig.h"
#include "SensorFiles.h"
#include "StatusText.h"
#include "platform/Files.h"
#include "platform/Interrupts.h"
#include "platform/SystemError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Largest file a get accepts: what one reply packet can carry.
constexpr uint32_t kGetCapacity = 0x200000;
// The local file of get and put, as named on the command line: links are
// followed, a new file is the user's alone, and put reads a regular file of
// at most one write's size.
constexpr plat::WriteRule kLocalCopy{plat::WriteMode::Replace, 0600};
constexpr plat::ReadRule kPutFile{TARN_MAX_WRITE_SIZE, plat::Links::Follow, true};

char KindLetter(uint32_t kind) {
    return kind == TARN_ENTRY_DIRECTORY ? 'd' : kind == TARN_ENTRY_FILE ? 'f' : '?';
}

void PrintEntryRow(void*, const std::string& folder, const Listed& e) {
    std::fprintf(CtlOut(), "%c %10u %s\n", KindLetter(e.attrs.kind), e.attrs.size,
                 Printable(JoinPath(folder, e.name)).c_str());
}

const char* KindWord(uint32_t kind) {
    return kind == TARN_ENTRY_DIRECTORY ? "directory" : kind == TARN_ENTRY_FILE ? "file" : "other";
}

void AddEntryObject(void* context, const std::string& folder, const Listed& e) {
    auto* entries = static_cast<nlohmann::json*>(context);
    nlohmann::json entry = nlohmann::json::object();
    SetTextField(entry, "path", JoinPath(folder, e.name));
    SetTextField(entry, "folder", folder);
    SetTextField(entry, "name", e.name);
    entry["kind"] = KindWord(e.attrs.kind);
    entry["kind_code"] = e.attrs.kind;
    entry["size"] = e.attrs.size;
    entry["time_stamp"] = e.attrs.timeStamp;
    entries->push_back(std::move(entry));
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
    if (options.json) {
        nlohmann::json doc = IdentityObject(config);
        return PrintJsonDocument(doc) ? kExitOk : kExitFailed;
    }
    std::FILE* out = CtlOut();
    std::fprintf(out, "Device Type:     %s\n",
                 DeviceTypeName(DeviceTypeOf(config.vendorId, config.productId)));
    std::fprintf(out, "Vendor ID:       %04x\n", static_cast<unsigned>(config.vendorId));
    std::fprintf(out, "Product ID:      %04x\n", static_cast<unsigned>(config.productId));
    std::fprintf(out, "Serial Number:   %u\n", static_cast<unsigned>(config.serialNumber));
    std::fprintf(out, "Firmware Rev:    %u\n", static_cast<unsigned>(config.firmwareRev));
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
            return ReportUsage("ls takes [-R] [PATH], not '" + arg + "'");
        }
    }
    CtlSession session(options);
    if (!session.Open()) {
        return kExitFailed;
    }
    if (!options.json) {
        return Walk(session, folder, recursive, 0, PrintEntryRow, nullptr) ? kExitOk : kExitFailed;
    }
    // The document is printed only once the whole walk succeeded.
    nlohmann::json entries = nlohmann::json::array();
    if (!Walk(session, folder, recursive, 0, AddEntryObject, &entries)) {
        return kExitFailed;
    }
    nlohmann::json doc = nlohmann::json::object();
    SetTextField(doc, "path", folder);
    doc["recursive"] = recursive;
    doc["entries"] = std::move(entries);
    return PrintJsonDocument(doc) ? kExitOk : kExitFailed;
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
        return ReportUsage(sensorPath + " names no file; give LOCALFILE");
    }
    CtlSession session(options);
    if (!session.Open()) {
        return kExitFailed;
    }
    SensorFileData file;
    CtlProgress progress(options);
    progress.FollowTransfer(sensorPath, TarnTransferDirection::Receiving);
    const SensorStep read = ReadSensorFile(session.Conn(), sensorPath, &file, kGetCapacity);
    progress.Finish();
    if (!session.Check(read.call, read.status, sensorPath)) {
        return kExitFailed;
    }
    const std::vector<uint8_t> data(file.bytes.get(), file.bytes.get() + file.size);
    file.bytes.reset();
    if (local == "-") {
        std::FILE* out = CtlOut();
        const bool written =
            data.empty() || std::fwrite(data.data(), 1, data.size(), out) == data.size();
        return written && std::fflush(out) == 0 ? kExitOk : kExitFailed;
    }
    if (!plat::WriteFile(local, data.data(), data.size(), kLocalCopy)) {
        return ReportFailure(kExitFailed, "cannot write " + local + ": " +
                                              plat::SystemErrorText(plat::LastSystemError()));
    }
    return kExitOk;
}

// The local file of a put, looked at before anything is read: a regular
// file of at most one write's size. False after saying why not.
bool ReadPutFile(const std::string& local, std::vector<uint8_t>* data) {
    plat::PathInfo info;
    if (!plat::StatPath(local, info, plat::Links::Follow) ||
        info.kind == plat::EntryKind::Missing) {
        ReportFailure(kExitFailed, "cannot read " + local + ": " +
                                       plat::SystemErrorText(info.kind == plat::EntryKind::Missing
                                                                 ? ENOENT
                                                                 : plat::LastSystemError()));
        return false;
    }
    if (info.kind != plat::EntryKind::File) {
        ReportFailure(kExitFailed,
                      local + " is not a regular file; put sends the bytes of a regular file");
        return false;
    }
    const auto tooLarge = [&local](uint64_t size) {
        ReportFailure(kExitFailed, local + " has " + std::to_string(size) +
                                       " bytes; a sensor file holds at most " +
                                       std::to_string(TARN_MAX_WRITE_SIZE));
        return false;
    };
    if (info.size > TARN_MAX_WRITE_SIZE)
        return tooLarge(info.size);
    // Read with the same limit: a file that grows meanwhile is refused too.
    switch (plat::ReadFile(local, *data, kPutFile)) {
    case plat::ReadResult::Ok:
        return true;
    case plat::ReadResult::TooLarge:
        return tooLarge(TARN_MAX_WRITE_SIZE + uint64_t(1));
    default:
        ReportFailure(kExitFailed, "cannot read " + local + ": " +
                                       plat::SystemErrorText(plat::LastSystemError()));
        return false;
    }
}

int RunPut(const CtlOptions& options, const std::vector<std::string>& args) {
    const std::string& local = args[0];
    const std::string& sensorPath = args[1];
    std::vector<uint8_t> data;
    if (!ReadPutFile(local, &data)) {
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
    CtlProgress progress(options);
    progress.FollowTransfer(sensorPath, TarnTransferDirection::Sending);
    // An interrupt waits for the write: the sensor never keeps half a file.
    plat::InterruptHold hold;
    const int status = Tarn_File_Write(session.Conn(), sensorPath.c_str(), NameLength(sensorPath),
                                       data.data(), attrs);
    progress.Finish();
    hold.SetNote(status == GEN_OK ? Printable(sensorPath) + " was written whole from " + local
                                  : Printable(sensorPath) + " was not written: " +
                                        CallFailureText("Tarn_File_Write", status));
    return session.Check("Tarn_File_Write", status, sensorPath) ? kExitOk : kExitFailed;
}

int RunRm(const CtlOptions& options, const std::vector<std::string>& args) {
    CtlSession session(options);
    if (!session.Open()) {
        return kExitFailed;
    }
    const std::string& sensorPath = args[0];
    plat::InterruptHold hold;
    const int status = Tarn_File_Delete(session.Conn(), sensorPath.c_str(), NameLength(sensorPath));
    hold.SetNote(status == GEN_OK ? Printable(sensorPath) + " was deleted"
                                  : Printable(sensorPath) + " was not deleted: " +
                                        CallFailureText("Tarn_File_Delete", status));
    return session.Check("Tarn_File_Delete", status, sensorPath) ? kExitOk : kExitFailed;
}

} // namespace

const CtlCommandSpec kCtlCommands[] = {
    {"info", "", "print the sensor's identity from its configuration record", 0, 0, RunInfo},
    {"ls", "[-R] [PATH]", "list a sensor folder (default A:/); -R the whole tree", 0, 2, RunLs},
    {"get", "SENSORPATH [LOCALFILE]", "copy a sensor file here (LOCALFILE - for standard output)",
     1, 2, RunGet},
    {"put", "LOCALFILE SENSORPATH", "copy a local file to the sensor", 2, 2, RunPut},
    {"rm", "SENSORPATH", "delete a sensor file", 1, 1, RunRm},
    {"reset", "[--wait [--timeout S]]",
     "restart the sensor; --wait: until it answers again (at most S seconds, default 30)", 0, 3,
     RunReset},
    {"config", "[set [--dry-run] KEY=VALUE...]",
     "show the configuration as CorvCfgTool -d does; set: change baud, extractor, timeout", 0, 6,
     RunConfig},
    {"wait", "[--timeout S]",
     "until the selected sensor (default: any) answers, at most S seconds (default 30)", 0, 2,
     RunWait},
    {"backup", "[--partial] FOLDER",
     "write the diagnostics archive of the sensor's files into FOLDER; --partial: of what can "
     "be read, listing what was left out",
     1, 2, RunBackup},
    {"list", "", "every sensor the system reaches: route, path, identity or the reason", 0, 0,
     RunList},
    {"restore", "[--apply] [--force] [--reset] [--serial N] ARCHIVE",
     "compare a backup archive with the sensor and print the plan", 1, 6, RunRestore},
    {nullptr, nullptr, nullptr, 0, 0, nullptr},
};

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

bool CommandTakesJson(const std::string& name) {
    return name == "info" || name == "list" || name == "ls" || name == "config" || name == "wait" ||
           name == "backup" || name == "restore";
}

nlohmann::json IdentityObject(const TarnConfigRecord& config) {
    // The record is packed as it lies on the wire: its fields are copied out
    // as values, never bound to a reference (some are not aligned).
    const uint16_t vendor = config.vendorId;
    const uint16_t product = config.productId;
    const uint16_t serial = config.serialNumber;
    const uint16_t firmware = config.firmwareRev;
    nlohmann::json object = nlohmann::json::object();
    object["device_type"] = DeviceTypeName(DeviceTypeOf(vendor, product));
    object["vendor_id"] = vendor;
    object["product_id"] = product;
    object["vendor_product"] = VendorProductText(vendor, product);
    object["serial_number"] = serial;
    object["firmware_rev"] = firmware;
    return object;
}

std::string VendorProductText(uint16_t vendorId, uint16_t productId) {
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", static_cast<unsigned>(vendorId),
                  static_cast<unsigned>(productId));
    return text;
}

std::string CallFailureText(const char* call, int status) {
    return CallStatusText(call, status);
}

void ReportCallFailure(const char* call, int status) {
    ReportDeviceFailure("", call, status);
}
