// The sensor directory tree of SensorFileSystem: read from the sensor one
// folder per connection, copied into a local folder and into the archive.
#include "ArchiveWriter.h"
#include "EntryNames.h"
#include "SensorConnection.h"
#include "SensorFileSystem.h"
#include "TextUtil.h"
#include "ToolLocks.h"
#include "platform/LocalDirs.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// A reply never exceeds the library's 2 MiB receive buffer, so no read can
// bring a larger file; a listing that claims more is not believed.
constexpr uint32_t kLargestFileRead = 0x200000;
// Skipped when a file node itself is handed to ArchiveNode.
const char kCalibrationImage[] = "A:/config/calibration/CalImages.bin";

bool IsDirectory(const FileNode* node) {
    return node->attributes.kind == TARN_ENTRY_DIRECTORY;
}

// Messages are composed in m_Scratch and copied into m_Message, both cut to
// their buffers when a long path does not fit.
void SetFailure(SensorFileSystem& fs, const std::string& text) {
    CopyText(fs.m_Scratch, sizeof fs.m_Scratch, text.c_str());
    CopyText(fs.m_Message, sizeof fs.m_Message, fs.m_Scratch);
}

// Reads one sensor file into its local copy and adds that to the archive.
bool ArchiveFile(SensorFileSystem& fs, TarnConnection* sensor, const FileNode* node,
                 const std::string& localFolder, ArchiveWriter& archive) {
    const std::string path = fs.NodePath(node);
    const std::string relative = path.substr(3);
    const std::string local = localFolder + "/" + relative;
    // The buffer is as large as the listing says and the read may not bring
    // more: a file that grew since it was listed is refused by the read.
    const uint32_t capacity = std::min(node->attributes.size, kLargestFileRead);
    std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[capacity + 1]);
    TarnFileAttributes got{};
    const int rc = data ? Tarn_File_Read(sensor, path.c_str(), SensorNameLength(path.c_str()),
                                         data.get(), &got, capacity)
                        : GEN_ERROR_INVALID_SIZE;
    if (rc != GEN_OK) {
        fs.ReportStatus("Tarn_File_Read", rc);
        return false;
    }
    if (!plat::WriteLocalFile(local, data.get(), std::min(got.size, capacity))) {
        SetFailure(fs, Format("\r\nFailed to open %s", local.c_str()));
        return false;
    }
    data.reset();
    if (!archive.AddFile(relative, local)) {
        SetFailure(fs, Format("\r\nFailed to add %s", local.c_str()));
        return false;
    }
    if (fs.m_OnFileArchived)
        fs.m_OnFileArchived();
    return true;
}

} // namespace

std::string SensorFileSystem::NodePath(const FileNode* node) const {
    std::vector<const FileNode*> chain;
    for (; node; node = node->parent)
        chain.push_back(node);
    std::string text;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin() && text != "/")
            text += '/';
        text += (*it)->name;
    }
    return "A:" + text;
}

bool SensorFileSystem::BuildTree() {
    m_Root.reset();
    m_Root.reset(new (std::nothrow) FileNode);
    if (!m_Root)
        return false;
    m_Root->name[0] = '/';
    m_Root->nameLength = 1;
    m_Root->attributes.kind = TARN_ENTRY_DIRECTORY;
    ReadDirectory(m_Root.get());
    return true;
}

bool SensorFileSystem::ReadDirectory(FileNode* node) {
    SensorConnection sensor;
    const int rc = sensor.Open();
    if (rc != GEN_OK) {
        ReportStatus("Tarn_Open", rc);
        return false;
    }
    // A folder the sensor will not enter (its path may be over the 64-byte
    // limit) is left empty: listing on would list whatever folder is current
    // and file it under this node, and descend into that again without end.
    const std::string path = NodePath(node);
    {
        // Held over this level's change of folder and listing only: the
        // descents below take it again for their own.
        ToolLock listing(kListingLockName);
        if (Tarn_File_CD(sensor.Record(), path.c_str(), SensorNameLength(path.c_str())) != GEN_OK)
            return true;

        TarnFileAttributes attrs{};
        char bytes[TARN_MAX_NAME_LENGTH];
        int32_t length = 0;
        int status = Tarn_File_Dir_FindFirst(sensor.Record(), &attrs, bytes, &length);
        for (std::size_t listed = 0; status == GEN_OK && listed < kMaxListingEntries; ++listed) {
            std::string name;
            if (UsableEntryName(bytes, length, &name)) {
                std::unique_ptr<FileNode> child(new (std::nothrow) FileNode);
                if (!child)
                    break;
                child->parent = node;
                child->attributes = attrs;
                CopyText(child->name, sizeof child->name, name.c_str());
                child->nameLength = length;
                node->children.push_back(std::move(child));
            }
            status = Tarn_File_Dir_FindNext(sensor.Record(), &attrs, bytes, &length);
        }
    }
    // Every listing of this level is complete before a descent moves the
    // sensor's current folder.
    for (const auto& child : node->children) {
        if (IsDirectory(child.get()) && child->name[0] != '.')
            ReadDirectory(child.get());
    }
    return true;
}

bool SensorFileSystem::ArchiveNode(FileNode* node, const std::string& localFolder,
                                   ArchiveWriter& archive) {
    m_Message[0] = '\0';
    if (!node)
        node = m_Root.get();
    if (!node)
        return false;
    SensorConnection sensor;
    const int rc = sensor.Open();
    if (rc != GEN_OK) {
        ReportStatus("Tarn_Open", rc);
        return false;
    }
    if (!IsDirectory(node))
        return NodePath(node) == kCalibrationImage ||
               ArchiveFile(*this, sensor.Record(), node, localFolder, archive);

    // The folder step runs once per folder, before its entries, so that an
    // empty folder is archived too and a folder exists before its files.
    const std::string path = NodePath(node);
    if (path != "A:/") {
        const std::string relative = path.substr(3);
        if (!plat::MakeDirectory(localFolder + "/" + relative))
            return false;
        if (!archive.AddFolder(relative)) {
            SetFailure(*this, Format("\r\nFailed to add %s folder to zip.", relative.c_str()));
            return false;
        }
    }
    for (const auto& child : node->children) {
        // A folder whose name starts with "." was listed but not read: it
        // contributes nothing, not even its own entry. A failure further
        // down does not stop the walk.
        if (IsDirectory(child.get())) {
            if (child->name[0] != '.')
                ArchiveNode(child.get(), localFolder, archive);
        } else if (!ArchiveFile(*this, sensor.Record(), child.get(), localFolder, archive))
            return false;
    }
    return true;
}

bool SensorFileSystem::RemoveLocalCopy(const std::string& folder) {
    std::vector<plat::LocalEntry> entries;
    if (plat::ListDirectory(folder, &entries) != plat::ListResult::Ok)
        return false;
    for (const plat::LocalEntry& entry : entries) {
        const std::string path = folder + "/" + entry.name;
        const bool removed = entry.kind == plat::LocalEntryKind::Directory
                                 ? RemoveLocalCopy(path)
                                 : plat::RemoveNonDirectory(path);
        if (!removed)
            return false;
    }
    return plat::RemoveEmptyDirectory(folder);
}
