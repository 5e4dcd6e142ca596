// CorvCtl restore ARCHIVE: the way back from a backup. Compares the
// archive with the sensor's files and prints the plan; with --apply writes
// each file that differs or is missing and reads it back. Files only on the
// sensor are never deleted. The archive is outside input: its entry names
// pass the name rules component by component, its declared sizes are not
// believed, and nothing it holds can name a path outside drive A:.
#include "CtlCommands.h"

#include "ArchivePassword.h"
#include "ArchiveReader.h"
#include "CtlJson.h"
#include "CtlListing.h"
#include "CtlOutput.h"
#include "CtlSession.h"
#include "IniFileParser.h"
#include "PathNames.h"
#include "platform/Interrupts.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

const char kSettingsPath[] = "A:/config/FWIni.xml";
// Sensor files are read into a buffer as large as one reply can be.
constexpr uint32_t kSensorReadCapacity = 0x200000;

struct RestoreArgs {
    bool apply = false;
    bool force = false;
    bool reset = false;
    bool haveSerial = false;
    int32_t serial = 0;
    std::string archive;
};

bool ParseSerial(const std::string& text, int32_t* serial) {
    if (text.empty() || text.size() > 10) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < 0 || value > INT32_MAX) {
        return false;
    }
    *serial = static_cast<int32_t>(value);
    return true;
}

bool ParseArgs(const std::vector<std::string>& args, RestoreArgs* out, std::string* error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--apply") {
            out->apply = true;
        } else if (a == "--force") {
            out->force = true;
        } else if (a == "--reset") {
            out->reset = true;
        } else if (a == "--serial") {
            if (i + 1 >= args.size() || !ParseSerial(args[i + 1], &out->serial)) {
                *error = "--serial needs a serial number N";
                return false;
            }
            out->haveSerial = true;
            ++i;
        } else if (!a.empty() && a[0] == '-') {
            *error = "restore does not take " + a;
            return false;
        } else if (out->archive.empty()) {
            out->archive = a;
        } else {
            *error = "restore takes one ARCHIVE";
            return false;
        }
    }
    if (out->archive.empty()) {
        *error = "restore needs an ARCHIVE";
        return false;
    }
    if (out->reset && !out->apply) {
        *error = "--reset restarts the sensor after --apply; give both";
        return false;
    }
    return true;
}

// The serial number in a backup's name "V<serial>_FW<firmware>_<time>.cvd".
bool SerialFromName(const std::string& path, int32_t* serial) {
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t fw = name.find("_FW");
    if (name.size() < 2 || name[0] != 'V' || fw == std::string::npos || fw < 2) {
        return false;
    }
    const std::string digits = name.substr(1, fw - 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    return ParseSerial(digits, serial);
}

enum class Action { Same, Differs, Missing, NotRestorable };

struct PlanItem {
    std::string sensorPath;
    const ArchiveReader::Entry* entry = nullptr; // null for a folder entry
    Action action = Action::NotRestorable;
    std::string note;
};

// The sensor's tree: every listed path with its kind.
using SensorTree = std::map<std::string, uint32_t>;

void AddToTree(void* context, const std::string& folder, const Listed& e) {
    (*static_cast<SensorTree*>(context))[JoinPath(folder, e.name)] = e.attrs.kind;
}

bool IsFolderOnSensor(const SensorTree& tree, const std::string& path) {
    if (path == "A:/") {
        return true;
    }
    const auto found = tree.find(path);
    return found != tree.end() && found->second == TARN_ENTRY_DIRECTORY;
}

// Splits an entry name into its components and checks each by the name
// rules of every name that crosses between the sensor and the PC; false
// with *why. A folder entry's trailing "/" is not a component.
bool SafeComponents(const std::string& name, std::vector<std::string>* parts, std::string* why) {
    std::string rest = name;
    if (!rest.empty() && rest.back() == '/') {
        rest.pop_back();
    }
    size_t start = 0;
    for (;;) {
        const size_t slash = rest.find('/', start);
        parts->push_back(rest.substr(start, slash == std::string::npos ? slash : slash - start));
        if (!IsSafeNameComponent(parts->back())) {
            *why = "component " + QuotedName(parts->back()) + " cannot be used as a file name";
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
        start = slash + 1;
    }
}

std::string ParentOf(const std::vector<std::string>& parts) {
    std::string parent = "A:/";
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        parent = JoinPath(parent, parts[i]);
    }
    return parent;
}

class Restore {
public:
    Restore(const CtlOptions& options, RestoreArgs args)
        : m_Session(options), m_Args(std::move(args)), m_Json(options.json) {}

    int Run();

private:
    // The sensor's serial number; *lowBitsOnly when only the configuration
    // record's 16-bit word could be read.
    bool ReadSensorSerial(int32_t* serial, bool* lowBitsOnly);
    // Refuses an archive that no backup of these tools writes; false after
    // saying why.
    bool CheckEntries() const;
    // A fatal archive failure for an entry: reported, false.
    bool ReadEntry(const ArchiveReader::Entry& entry, std::vector<uint8_t>* data, bool* tooLarge);
    bool Plan();
    void PlanFile(const ArchiveReader::Entry& entry, PlanItem* item, bool* fatal);
    void PrintPlan() const;
    // The plan as one document (--json): the archive, both serial numbers,
    // each entry's action, and the files only on the sensor.
    bool PrintPlanDocument(int32_t sensorSerial) const;
    bool Apply();

    CtlSession m_Session;
    RestoreArgs m_Args;
    ArchiveReader m_Archive;
    std::string m_Password;
    SensorTree m_Tree;
    std::vector<PlanItem> m_Plan;
    std::set<std::string> m_ArchivedFiles;
    bool m_Json = false;
};

bool Restore::ReadSensorSerial(int32_t* serial, bool* lowBitsOnly) {
    *lowBitsOnly = false;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[TARN_FILE_READ_DEFAULT_CAPACITY]);
    TarnFileAttributes attrs{};
    // The backup names its archive by the settings document's serial number;
    // the configuration record stands in when that document is unreadable
    // (restoring it may be the reason for this run).
    if (Tarn_File_Read(m_Session.Conn(), kSettingsPath, NameLength(kSettingsPath), buffer.get(),
                       &attrs) == GEN_OK) {
        const IniFileParser settings(reinterpret_cast<const char*>(buffer.get()),
                                     static_cast<int>(attrs.size));
        if (settings.m_Device_Serial_Number > 0) {
            *serial = settings.m_Device_Serial_Number;
            return true;
        }
    }
    TarnConfigRecord config{};
    if (!m_Session.Check("Tarn_Get_Config", Tarn_Get_Config(m_Session.Conn(), &config))) {
        return false;
    }
    // The record's serial number is a 16-bit word: of a larger number it
    // holds the low 16 bits, and only those can be compared.
    *serial = config.serialNumber;
    *lowBitsOnly = true;
    return true;
}

bool Restore::CheckEntries() const {
    for (const ArchiveReader::Entry& entry : m_Archive.Entries()) {
        const char* why = entry.nameHasZero                   ? "has a zero byte in its name"
                          : !entry.folder && !entry.encrypted ? "is not encrypted"
                                                              : nullptr;
        if (why) {
            std::fprintf(CtlErr(),
                         "CorvCtl: %s: entry %s %s; a backup of these tools never holds such an "
                         "entry, so this archive is not one\n",
                         m_Args.archive.c_str(), Printable(entry.name).c_str(), why);
            return false;
        }
    }
    return true;
}

bool Restore::ReadEntry(const ArchiveReader::Entry& entry, std::vector<uint8_t>* data,
                        bool* tooLarge) {
    *tooLarge = false;
    const ArchiveReader::Status status =
        m_Archive.Read(entry, m_Password, TARN_MAX_WRITE_SIZE, data);
    switch (status) {
    case ArchiveReader::Status::Ok:
        return true;
    case ArchiveReader::Status::TooLarge:
        *tooLarge = true;
        return true;
    case ArchiveReader::Status::WrongPassword:
        std::fprintf(CtlErr(),
                     "CorvCtl: wrong password: %s does not open with the archive word and serial "
                     "number %d%s\n",
                     m_Args.archive.c_str(), static_cast<int>(m_Args.serial),
                     m_Args.haveSerial ? "" : " (from its name; --serial N names another)");
        return false;
    case ArchiveReader::Status::Damaged:
        // The traditional zip encryption checks a password by one byte: one
        // wrong password in 256 passes it, and the entry then fails to
        // inflate or to match its checksum just as a damaged one does.
        std::fprintf(CtlErr(),
                     "CorvCtl: wrong password or damaged archive: entry %s of %s does not decrypt "
                     "to its data with the archive word and serial number %d%s\n",
                     Printable(entry.name).c_str(), m_Args.archive.c_str(),
                     static_cast<int>(m_Args.serial),
                     m_Args.haveSerial ? "" : " (from its name; --serial N names another)");
        return false;
    default:
        std::fprintf(CtlErr(), "CorvCtl: %s: entry %s cannot be read\n", m_Args.archive.c_str(),
                     Printable(entry.name).c_str());
        return false;
    }
}

void Restore::PlanFile(const ArchiveReader::Entry& entry, PlanItem* item, bool* fatal) {
    std::vector<std::string> parts;
    std::string why;
    if (!SafeComponents(entry.name, &parts, &why)) {
        item->sensorPath = "A:/" + entry.name;
        item->note = "unsafe entry name: " + why;
        return;
    }
    item->sensorPath = "A:/" + entry.name;
    if (!m_ArchivedFiles.insert(item->sensorPath).second) {
        item->note = "the archive holds this entry twice";
        return;
    }
    if (NameLength(item->sensorPath) > TARN_MAX_NAME_LENGTH) {
        item->note = "the name is " + std::to_string(NameLength(item->sensorPath)) +
                     " bytes with its zero byte; the sensor takes at most 64";
        return;
    }
    const std::string parent = ParentOf(parts);
    if (!IsFolderOnSensor(m_Tree, parent)) {
        item->note = "folder " + parent + " is missing on the sensor (folders cannot be created)";
        return;
    }
    const auto onSensor = m_Tree.find(item->sensorPath);
    if (onSensor != m_Tree.end() && onSensor->second != TARN_ENTRY_FILE) {
        item->note = "the sensor has a folder of that name";
        return;
    }
    std::vector<uint8_t> data;
    bool tooLarge = false;
    if (!ReadEntry(entry, &data, &tooLarge)) {
        *fatal = true;
        return;
    }
    if (tooLarge) {
        item->note = "larger than 1 MiB (1048576 bytes), the most one write takes";
        return;
    }
    if (onSensor == m_Tree.end()) {
        item->action = Action::Missing;
        return;
    }
    std::unique_ptr<unsigned char[]> current(new unsigned char[kSensorReadCapacity]);
    TarnFileAttributes attrs{};
    const int status =
        Tarn_File_Read(m_Session.Conn(), item->sensorPath.c_str(), NameLength(item->sensorPath),
                       current.get(), &attrs, kSensorReadCapacity);
    if (status != GEN_OK) {
        item->action = Action::Differs;
        item->note =
            "the sensor's copy cannot be read: " + CallFailureText("Tarn_File_Read", status);
        return;
    }
    const bool same =
        attrs.size == data.size() && std::equal(data.begin(), data.end(), current.get());
    item->action = same ? Action::Same : Action::Differs;
}

bool Restore::Plan() {
    for (const ArchiveReader::Entry& entry : m_Archive.Entries()) {
        PlanItem item;
        if (entry.folder) {
            std::vector<std::string> parts;
            std::string why;
            item.sensorPath = "A:/" + entry.name.substr(0, entry.name.size() - 1);
            if (!SafeComponents(entry.name, &parts, &why)) {
                item.note = "unsafe entry name: " + why;
                m_Plan.push_back(item);
            } else if (!IsFolderOnSensor(m_Tree, item.sensorPath)) {
                item.note = "folder is missing on the sensor (folders cannot be created)";
                m_Plan.push_back(item);
            }
            continue;
        }
        item.entry = &entry;
        bool fatal = false;
        PlanFile(entry, &item, &fatal);
        if (fatal) {
            return false;
        }
        m_Plan.push_back(item);
    }
    return true;
}

bool Restore::PrintPlanDocument(int32_t sensorSerial) const {
    static const char* const kActions[] = {"same", "differs", "missing", "not restorable"};
    nlohmann::json entries = nlohmann::json::array();
    for (const PlanItem& item : m_Plan) {
        nlohmann::json entry = nlohmann::json::object();
        SetTextField(entry, "path", item.sensorPath);
        entry["action"] = kActions[static_cast<int>(item.action)];
        if (item.note.empty()) {
            entry["note"] = nullptr;
        } else {
            SetTextField(entry, "note", item.note);
        }
        entries.push_back(std::move(entry));
    }
    nlohmann::json onlyOnSensor = nlohmann::json::array();
    for (const auto& entry : m_Tree) {
        if (entry.second == TARN_ENTRY_FILE && !m_ArchivedFiles.count(entry.first)) {
            bool valid = true;
            onlyOnSensor.push_back(ToValidUtf8(entry.first, &valid));
        }
    }
    nlohmann::json doc = nlohmann::json::object();
    SetTextField(doc, "archive", m_Args.archive);
    doc["archive_serial_number"] = m_Args.serial;
    doc["sensor_serial_number"] = sensorSerial;
    doc["entries"] = std::move(entries);
    doc["only_on_sensor"] = std::move(onlyOnSensor);
    return PrintJsonDocument(doc);
}

void Restore::PrintPlan() const {
    std::FILE* out = CtlOut();
    size_t counts[4] = {0, 0, 0, 0};
    for (const PlanItem& item : m_Plan) {
        static const char* const kWords[] = {"same", "differs", "missing", "not restorable"};
        const int a = static_cast<int>(item.action);
        ++counts[a];
        std::fprintf(out, "%-15s %s%s%s\n", kWords[a], Printable(item.sensorPath).c_str(),
                     item.note.empty() ? "" : ": ", Printable(item.note).c_str());
    }
    size_t onlyOnSensor = 0;
    for (const auto& entry : m_Tree) {
        if (entry.second == TARN_ENTRY_FILE && !m_ArchivedFiles.count(entry.first)) {
            ++onlyOnSensor;
            std::fprintf(out, "%-15s %s (kept: restore deletes nothing)\n", "only on sensor",
                         Printable(entry.first).c_str());
        }
    }
    std::fprintf(out,
                 "Plan: %zu to write (%zu differ, %zu missing), %zu same, %zu not restorable, "
                 "%zu only on the sensor.\n",
                 counts[1] + counts[2], counts[1], counts[2], counts[0], counts[3], onlyOnSensor);
    std::fflush(out);
}

bool Restore::Apply() {
    std::vector<std::string> written;
    const auto stop = [&written](const std::string& path, const std::string& why) {
        std::string before;
        for (const std::string& w : written) {
            before += (before.empty() ? "" : ", ") + Printable(w);
        }
        std::fprintf(CtlErr(), "CorvCtl: restore stopped at %s: %s; written before it: %s\n",
                     Printable(path).c_str(), why.c_str(),
                     before.empty() ? "nothing" : before.c_str());
        return false;
    };
    std::unique_ptr<unsigned char[]> back(new unsigned char[kSensorReadCapacity]);
    for (const PlanItem& item : m_Plan) {
        if (item.action != Action::Differs && item.action != Action::Missing) {
            continue;
        }
        std::vector<uint8_t> data;
        bool tooLarge = false;
        if (!ReadEntry(*item.entry, &data, &tooLarge) || tooLarge) {
            return stop(item.sensorPath, "the archive entry could not be read again");
        }
        // An interrupt waits for the file under way, written and read back;
        // the program then ends without starting the next.
        plat::InterruptHold hold;
        const std::string shown = Printable(item.sensorPath);
        hold.SetNote(shown + " was being written; nothing after it");
        TarnFileAttributes attrs{};
        attrs.size = static_cast<uint32_t>(data.size());
        attrs.kind = TARN_ENTRY_FILE;
        const char* path = item.sensorPath.c_str();
        const int length = NameLength(item.sensorPath);
        int status = Tarn_File_Write(m_Session.Conn(), path, length, data.data(), attrs);
        if (status != GEN_OK) {
            hold.SetNote(shown + " was not written; nothing after it");
            return stop(item.sensorPath, CallFailureText("Tarn_File_Write", status));
        }
        TarnFileAttributes got{};
        status =
            Tarn_File_Read(m_Session.Conn(), path, length, back.get(), &got, kSensorReadCapacity);
        if (status != GEN_OK) {
            hold.SetNote(shown + " was written but not read back; nothing after it");
            return stop(item.sensorPath, "written, but reading it back failed: " +
                                             CallFailureText("Tarn_File_Read", status));
        }
        if (got.size != data.size() || !std::equal(data.begin(), data.end(), back.get())) {
            hold.SetNote(shown + " was written but reads back different; nothing after it");
            return stop(item.sensorPath, "written, but it reads back different from the archive");
        }
        hold.SetNote(shown + " was written and read back; nothing after it");
        written.push_back(item.sensorPath);
        std::fprintf(CtlOut(), "%-15s %s\n", "written", shown.c_str());
        std::fflush(CtlOut());
    }
    std::fprintf(CtlOut(), "Restored %zu files, each read back the same.\n", written.size());
    return true;
}

int Restore::Run() {
    if (!m_Args.haveSerial && !SerialFromName(m_Args.archive, &m_Args.serial)) {
        std::fprintf(CtlErr(),
                     "CorvCtl: %s is not named V<serial>_FW<firmware>_<time>.cvd; give --serial "
                     "N\n",
                     m_Args.archive.c_str());
        return kExitUsage;
    }
    switch (m_Archive.Open(m_Args.archive)) {
    case ArchiveReader::Status::Ok:
        break;
    case ArchiveReader::Status::Missing:
        std::fprintf(CtlErr(), "CorvCtl: %s does not exist\n", m_Args.archive.c_str());
        return kExitFailed;
    case ArchiveReader::Status::TooManyEntries:
        std::fprintf(CtlErr(), "CorvCtl: %s holds more than %zu entries; not a backup\n",
                     m_Args.archive.c_str(), ArchiveReader::kMaxEntries);
        return kExitFailed;
    default:
        std::fprintf(CtlErr(), "CorvCtl: %s is not a readable zip archive\n",
                     m_Args.archive.c_str());
        return kExitFailed;
    }
    if (!CheckEntries()) {
        return kExitFailed;
    }
    if (!m_Session.Open()) {
        return kExitFailed;
    }
    int32_t sensorSerial = 0;
    bool lowBitsOnly = false;
    if (!ReadSensorSerial(&sensorSerial, &lowBitsOnly)) {
        return kExitFailed;
    }
    std::FILE* out = CtlOut();
    if (!m_Json) {
        std::fprintf(out, "Archive %s of sensor %d; connected sensor %d.\n",
                     Printable(m_Args.archive).c_str(), static_cast<int>(m_Args.serial),
                     static_cast<int>(sensorSerial));
    }
    const int32_t archiveSerial = lowBitsOnly ? (m_Args.serial & 0xFFFF) : m_Args.serial;
    if (lowBitsOnly && !m_Json) {
        std::fprintf(out,
                     "The sensor's settings document gives no serial number; its configuration "
                     "record holds only the low 16 bits of it, so only those were compared (%d "
                     "of the archive's).\n",
                     static_cast<int>(archiveSerial));
    }
    if (sensorSerial != archiveSerial) {
        if (!m_Args.force) {
            std::fflush(out);
            std::fprintf(CtlErr(),
                         "CorvCtl: the archive is of sensor %d, not of the connected sensor %d; "
                         "--force restores it anyway\n",
                         static_cast<int>(m_Args.serial), static_cast<int>(sensorSerial));
            return kExitFailed;
        }
        if (!m_Json) {
            std::fprintf(out, "Restoring the archive of another sensor (--force).\n");
        }
    }
    if (!Walk(m_Session, "A:/", true, 0, AddToTree, &m_Tree)) {
        return kExitFailed;
    }
    m_Password = ArchivePassword(m_Args.serial);
    const bool planned = Plan();
    m_Password.assign(m_Password.size(), '\0');
    if (!planned) {
        return kExitFailed;
    }
    if (m_Json) {
        return PrintPlanDocument(sensorSerial) ? kExitOk : kExitFailed;
    }
    PrintPlan();
    size_t notRestorable = 0;
    for (const PlanItem& item : m_Plan) {
        notRestorable += item.action == Action::NotRestorable;
    }
    if (!m_Args.apply) {
        std::fprintf(out, "Nothing was written; --apply writes the files that differ or are "
                          "missing.\n");
        return kExitOk;
    }
    m_Password = ArchivePassword(m_Args.serial);
    const bool applied = Apply();
    m_Password.assign(m_Password.size(), '\0');
    if (!applied) {
        return kExitFailed;
    }
    if (m_Args.reset && !m_Session.Check("Tarn_Reset", Tarn_Reset(m_Session.Conn()))) {
        return kExitFailed;
    }
    if (notRestorable > 0) {
        std::fflush(out);
        std::fprintf(CtlErr(),
                     "CorvCtl: %zu archive entries could not be restored (see the plan)\n",
                     notRestorable);
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace

const char kRestoreOptionsHelp[] =
    "Restore options (after the word restore):\n"
    "  --apply                write each file that differs or is missing, and read it back\n"
    "  --force                restore an archive whose serial number is not the sensor's\n"
    "  --reset                restart the sensor after --apply wrote the files\n"
    "  --serial N             the archive's serial number, when its name does not carry it\n";

int RunRestore(const CtlOptions& options, const std::vector<std::string>& args) {
    RestoreArgs parsed;
    std::string error;
    if (!ParseArgs(args, &parsed, &error)) {
        return ReportUsage(error);
    }
    if (options.json && parsed.apply) {
        return ReportUsage("--json shows the plan of a restore; --apply prints text");
    }
    Restore restore(options, parsed);
    return restore.Run();
}
