#include "BackupFileSystem.h"

#include "ArchiveWriter.h"
#include "ConfigContext.h"
#include "IniFileParser.h"
#include "SensorConnection.h"
#include "SensorFileSystem.h"
#include "TextUtil.h"
#include "platform/LocalDirs.h"

#include <ctime>
#include <memory>
#include <new>

#ifndef CORV_ARCHIVE_WORD
#error "CORV_ARCHIVE_WORD (the archive password word) comes from the build settings"
#endif

namespace {

constexpr uint16_t kFirstFirmwareWithBackup = 8191;
const char kSettingsPath[] = "A:/config/FWIni.xml";

std::string TimeText() {
    const std::time_t now = std::time(nullptr);
    const std::tm* local = now == std::time_t(-1) ? nullptr : std::localtime(&now);
    char text[32];
    if (!local || std::strftime(text, sizeof text, "%Y%m%d_%H%M", local) == 0)
        return "date_error";
    return text;
}

void Fail(SensorFileSystem& fs, const std::string& text) {
    CopyText(fs.m_Scratch, sizeof fs.m_Scratch, text.c_str());
    CopyText(fs.m_Message, sizeof fs.m_Message, fs.m_Scratch);
}

// The sensor's identity: its serial number from the settings document and
// its firmware revision. False with the reason in fs.m_Message.
bool ReadIdentity(SensorFileSystem& fs, int32_t* serial, uint16_t* firmware) {
    SensorConnection sensor;
    int rc = sensor.Open();
    if (rc != GEN_OK) {
        fs.ReportStatus("Tarn_Open", rc);
        return false;
    }
    TarnConfigRecord config{};
    rc = Tarn_Get_Config(sensor.Record(), &config);
    if (rc != GEN_OK) {
        fs.ReportStatus("Tarn_Get_Config", rc);
        return false;
    }
    if (config.firmwareRev < kFirstFirmwareWithBackup) {
        Fail(fs, "Incompatible firmware for backing up file system!");
        return false;
    }
    std::unique_ptr<unsigned char[]> buffer = NewReadBuffer();
    if (!buffer) {
        Fail(fs, "Error reading in XML data from FWIni.xml file on sensor!");
        return false;
    }
    TarnFileAttributes attrs{};
    rc = Tarn_File_Read(sensor.Record(), kSettingsPath, SensorNameLength(kSettingsPath),
                        buffer.get(), &attrs);
    if (rc != GEN_OK) {
        fs.ReportStatus("Tarn_File_Read", rc);
        return false;
    }
    rc = sensor.Close();
    if (rc != GEN_OK) {
        fs.ReportStatus("Tarn_Close", rc);
        return false;
    }
    const IniFileParser settings(reinterpret_cast<const char*>(buffer.get()),
                                 static_cast<int>(attrs.size));
    *serial = settings.m_Device_Serial_Number;
    *firmware = config.firmwareRev;
    return true;
}

// The files the archive walk visits: folders whose names start with "."
// are listed but never entered.
std::size_t CountArchivedFiles(const FileNode* node) {
    std::size_t files = 0;
    for (const auto& child : node->children) {
        if (child->attributes.kind != TARN_ENTRY_DIRECTORY)
            ++files;
        else if (child->name[0] != '.')
            files += CountArchivedFiles(child.get());
    }
    return files;
}

bool Backup(const char* folder, SensorFileSystem& fs, std::string* archivePath,
            const BackupProgress& progress) {
    int32_t serial = 0;
    uint16_t firmware = 0;
    if (!ReadIdentity(fs, &serial, &firmware))
        return false;

    const std::string base = Format("V%d_FW%d_%s", serial, firmware, TimeText().c_str());
    const std::string localFolder = std::string(folder ? folder : "") + "/" + base;
    if (!plat::MakeDirectory(localFolder))
        return false;

    const std::string archivePathText = localFolder + ".cvd";
    ArchiveWriter archive;
    std::string password = CORV_ARCHIVE_WORD + std::to_string(serial);
    const bool created = archive.Create(archivePathText, password);
    password.assign(password.size(), '\0');
    if (!created) {
        Fail(fs, Format("\r\nFailed to create %s", archivePathText.c_str()));
        return false;
    }
    fs.BuildTree();       // a tree that cannot be read is just empty
    std::size_t done = 0; // lives as long as the walk that counts in it
    if (progress && fs.m_Root) {
        const std::size_t found = CountArchivedFiles(fs.m_Root.get());
        progress(done, found);
        fs.m_OnFileArchived = [&progress, &done, found] { progress(++done, found); };
    }
    if (!fs.ArchiveNode(fs.m_Root.get(), localFolder, archive))
        return false;
    if (!archive.Close()) {
        Fail(fs, Format("\r\nFailed to close %s", archivePathText.c_str()));
        return false;
    }
    fs.RemoveLocalCopy(localFolder);
    if (archivePath)
        *archivePath = archivePathText;
    return true;
}

} // namespace

bool BackupFileSystem(const char* folder, ConfigContext& context, std::string* archivePath,
                      const BackupProgress& progress) {
    context.m_Message.clear();
    std::unique_ptr<SensorFileSystem> fs(new (std::nothrow) SensorFileSystem);
    if (!fs)
        return false;
    const bool written = Backup(folder, *fs, archivePath, progress);
    // The file object goes with this call; its reason is handed on so that a
    // command-line caller can print it.
    if (!written)
        context.m_Message = Widen(fs->m_Message);
    return written;
}
