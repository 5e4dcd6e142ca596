#include "BackupFileSystem.h"

#include "ArchivePassword.h"
#include "ArchiveWriter.h"
#include "ConfigContext.h"
#include "IniFileParser.h"
#include "SensorConnection.h"
#include "SensorFileSystem.h"
#include "SensorFileTree.h"
#include "SensorFiles.h"
#include "TextUtil.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Interrupts.h"

#include <memory>
#include <new>
#include <system_error>
#include <thread>

namespace {

constexpr uint16_t kFirstFirmwareWithBackup = 8191;

std::string TimeText() {
    std::string text;
    return plat::LocalTimeText("%Y%m%d_%H%M", text) ? text : "date_error";
}

// The sensor's identity: its serial number from the settings document and
// its firmware revision. False with the reason in fs.m_Message.
bool ReadIdentity(SensorFileSystem& fs, int32_t* serial, uint16_t* firmware) {
    SensorConnection sensor(fs.m_Sensor);
    const SensorStep opened = sensor.Open();
    if (!opened.Ok()) {
        fs.Report(opened);
        return false;
    }
    TarnConfigRecord config{};
    const SensorStep got = sensor.GetConfig(&config);
    if (!got.Ok()) {
        fs.Report(got);
        return false;
    }
    if (config.firmwareRev < kFirstFirmwareWithBackup) {
        fs.SetMessage("Incompatible firmware for backing up file system!");
        return false;
    }
    SensorFileData file;
    const SensorStep read = ReadSettingsDocument(sensor.Record(), &file);
    if (!read.Ok()) {
        fs.Report(read);
        return false;
    }
    const SensorStep closed = sensor.Close();
    if (!closed.Ok()) {
        fs.Report(closed);
        return false;
    }
    const IniFileParser settings(file.Text(), static_cast<int>(file.size));
    *serial = settings.m_Device_Serial_Number;
    *firmware = config.firmwareRev;
    return true;
}

// Removes a local copy folder this run made, with all in it. The walk may
// still be adding to it (an interrupt ends the program from another thread):
// once the folder itself is gone nothing more can be made in it, so the
// clearing is repeated until it is.
void RemoveOwnFolder(const std::string& folder) {
    for (int attempt = 0; attempt < 100 && plat::PathExists(folder); ++attempt) {
        (void)plat::ClearFolder(folder);
        (void)plat::RemoveFolder(folder);
    }
}

// The files of the tree, which the archive walk visits one by one.
std::size_t CountFiles(const FileNode* node) {
    std::size_t files = 0;
    for (const auto& child : node->children)
        files += child->attributes.kind == TARN_ENTRY_DIRECTORY ? CountFiles(child.get()) : 1;
    return files;
}

// The archive walk over the tree that was read, telling progress (when
// given) the files found, then each file done.
bool ArchiveWithProgress(SensorFileTree& tree, const std::string& localFolder,
                         ArchiveWriter& archive, const BackupProgress& progress) {
    std::size_t done = 0; // lives as long as the walk that counts in it
    if (progress) {
        const std::size_t found = CountFiles(tree.m_Root.get());
        progress(done, found);
        tree.m_OnFileDone = [&progress, &done, found] { progress(++done, found); };
    }
    const bool archived = tree.ArchiveNode(tree.m_Root.get(), localFolder, archive);
    tree.m_OnFileDone = nullptr;
    return archived;
}

bool Backup(const char* folder, SensorFileSystem& fs, std::string* archivePath,
            std::vector<std::string>* leftOut, const BackupProgress& progress) {
    int32_t serial = 0;
    uint16_t firmware = 0;
    if (!ReadIdentity(fs, &serial, &firmware))
        return false;

    const std::string base = Format("V%d_FW%d_%s", serial, firmware, TimeText().c_str());
    const std::string stem = std::string(folder ? folder : "") + "/" + base;
    // The plain copies go into a folder that only this run made and only
    // this user may enter: nothing under a name chosen beforehand (another
    // run's folder, a user's own, a planted file, FIFO or link) is used.
    std::string localFolder;
    if (!plat::CreateUniqueFolder(stem + ".copy-", localFolder))
        return false;
    // Should an interrupt end the program, the folder goes with it; the
    // registration ends when this run returns, with the folder removed.
    const plat::InterruptCleanup removeCopy([localFolder] { RemoveOwnFolder(localFolder); });

    // From here on a failure takes away everything the run made: the
    // archive's temporary file and the local copy folder. An earlier archive
    // keeps its name: the new one takes the next free one (_2, _3, ...).
    std::string archivePathText = stem + ".cvd";
    ArchiveWriter archive;
    std::string password = ArchivePassword(serial);
    const bool created = archive.Create(archivePathText, password);
    password.assign(password.size(), '\0');
    SensorFileTree tree(fs);
    tree.m_LeftOut = leftOut;
    bool written = false;
    bool removedAlready = false;
    if (!created) {
        fs.SetMessage(Format("\r\nFailed to create %s", archivePathText.c_str()));
    } else if (tree.BuildTree() && ArchiveWithProgress(tree, localFolder, archive, progress)) {
        if (leftOut && !leftOut->empty()) {
            archivePathText = stem + "_partial.cvd";
            archive.SetPath(archivePathText);
        }
        // The local copy goes whatever the close gives. When the archive
        // holds every entry's bytes itself, it goes while the archive is
        // written: removing folders can cost milliseconds each.
        std::thread removal;
        if (!archive.ReadsLocalFiles()) {
            try {
                removal = std::thread([&tree, &localFolder] { tree.RemoveLocalCopy(localFolder); });
            } catch (const std::system_error&) {
                // no thread to be had: removed below, after the close
            }
        }
        written = archive.Close();
        if (written)
            archivePathText = archive.Path();
        else
            fs.SetMessage(Format("\r\nFailed to close %s", archivePathText.c_str()));
        if (removal.joinable()) {
            removal.join();
            removedAlready = true;
        }
    }
    archive.Abandon(); // nothing left to do after a close
    if (!removedAlready)
        tree.RemoveLocalCopy(localFolder);
    RemoveOwnFolder(localFolder); // what the walk's removal could not take
    if (written && archivePath)
        *archivePath = archivePathText;
    return written;
}

bool Run(const char* folder, ConfigContext& context, std::string* archivePath,
         std::vector<std::string>* leftOut, const BackupProgress& progress) {
    context.m_Message.clear();
    std::unique_ptr<SensorFileSystem> fs(new (std::nothrow) SensorFileSystem(context.m_Sensor));
    if (!fs)
        return false;
    const bool written = Backup(folder, *fs, archivePath, leftOut, progress);
    // The file object goes with this call; its reason is handed on so that a
    // command-line caller can print it.
    if (!written)
        context.m_Message = Widen(fs->m_Message);
    return written;
}

} // namespace

bool BackupFileSystem(const char* folder, ConfigContext& context, std::string* archivePath,
                      const BackupProgress& progress) {
    return Run(folder, context, archivePath, nullptr, progress);
}

bool BackupReadableParts(const char* folder, ConfigContext& context, std::string* archivePath,
                         std::vector<std::string>* leftOut, const BackupProgress& progress) {
    leftOut->clear();
    return Run(folder, context, archivePath, leftOut, progress);
}
