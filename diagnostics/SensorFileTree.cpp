// The sensor directory tree of SensorFileSystem: read from the sensor one
// folder per connection, copied into a local folder and into the archive.
// The archive is all or nothing: the first thing that cannot be read whole
// (a folder, a listing, a file, a name) stops the walk with its reason.
#include "ArchiveWriter.h"
#include "PathNames.h"
#include "SensorConnection.h"
#include "SensorFileSystem.h"
#include "StatusText.h"
#include "TextUtil.h"
#include "ToolLocks.h"
#include "platform/LocalDirs.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <vector>

namespace {

// A reply never exceeds the library's 2 MiB receive buffer, so no read can
// bring a larger file; a listing that claims more is not believed.
constexpr uint32_t kLargestFileRead = 0x200000;
// Skipped when a file node itself is handed to ArchiveNode.
const char kCalibrationImage[] = "A:/config/calibration/CalImages.bin";
// The sensor's "no more entries": the one status that ends a listing whole.
constexpr int kEndOfListing = 142;
// Room for a listed name: the longest component the name rules allow
// (the command classes carry 64 bytes; a longer name breaks the listing off).
constexpr int32_t kListedNameRoom = kMaxNameComponentBytes + 1;

bool IsDirectory(const FileNode* node) {
    return node->attributes.kind == TARN_ENTRY_DIRECTORY;
}

// Folders whose name starts with "." ("." and ".." among them) are listed
// but neither entered nor archived.
bool IsDotFolder(const TarnFileAttributes& attrs, const std::string& name) {
    return attrs.kind == TARN_ENTRY_DIRECTORY && !name.empty() && name[0] == '.';
}

int Depth(const FileNode* node) {
    int depth = 0;
    for (; node && node->parent; node = node->parent)
        ++depth;
    return depth;
}

// "<sensor path>: <reason>", the form of every failure of the walk that
// concerns one sensor path.
void FailAt(SensorFileSystem& fs, const std::string& path, const std::string& reason) {
    fs.SetMessage(PrintableName(path) + ": " + reason);
}

void FailCall(SensorFileSystem& fs, const std::string& path, const char* call, int rc) {
    FailAt(fs, path, FileSystemStatusSentence(rc, call));
}

// Statuses that mean no usable answer came (nothing, a garbled or cut reply,
// a sensor or pipe gone): a walk that went on would wait out a budget at
// every further step.
bool NoAnswer(int rc) {
    return rc == GEN_ERROR_COMM_TIMEOUT ||
           (rc >= GEN_ERROR_DEVICE_NOT_FOUND && rc <= GEN_ERROR_PIPE_WRITE);
}

// A part of the tree that cannot be archived. Without a left-out list the
// run fails with the reason; with one the part is recorded there (the
// reason's first line) and the walk goes on, unless the sensor gave no
// answer at all. True when the walk goes on.
bool LeaveOut(SensorFileSystem& fs, const std::string& path, const std::string& reason,
              int rc = GEN_OK) {
    if (!fs.m_LeftOut || NoAnswer(rc)) {
        FailAt(fs, path, reason);
        return false;
    }
    fs.m_LeftOut->push_back(PrintableName(path) + ": " + reason.substr(0, reason.find("\r\n")));
    return true;
}

bool LeaveOutCall(SensorFileSystem& fs, const std::string& path, const char* call, int rc) {
    return LeaveOut(fs, path, FileSystemStatusSentence(rc, call), rc);
}

// Reads one sensor file whole. The buffer is as large as the listing says;
// a file that grew since it was listed is read again into the largest buffer
// a reply can fill.
int ReadWhole(TarnConnection* sensor, const std::string& path, uint32_t listedSize,
              std::unique_ptr<unsigned char[]>* data, TarnFileAttributes* got) {
    uint32_t capacity = std::min(listedSize, kLargestFileRead);
    for (;;) {
        data->reset(new (std::nothrow) unsigned char[capacity + 1]);
        if (!*data)
            return GEN_ERROR_INVALID_SIZE;
        *got = TarnFileAttributes{};
        const int rc = Tarn_File_Read(sensor, path.c_str(), SensorNameLength(path.c_str()),
                                      data->get(), got, capacity);
        if (rc == GEN_OK && got->size > capacity)
            return GEN_ERROR_INVALID_SIZE;
        if (rc != GEN_ERROR_INVALID_SIZE || capacity == kLargestFileRead)
            return rc;
        capacity = kLargestFileRead;
    }
}

// Reads one sensor file into its local copy and adds that to the archive.
bool ArchiveFile(SensorFileSystem& fs, TarnConnection* sensor, const FileNode* node,
                 const std::string& localFolder, ArchiveWriter& archive) {
    const std::string path = fs.NodePath(node);
    const std::string relative = path.substr(3);
    // Every name was checked when it was listed; the whole path is checked
    // again where it becomes a local path and an entry name.
    if (!IsSafeRelativePath(relative)) {
        FailAt(fs, path, "not a path that can be archived");
        return false;
    }
    const std::string local = localFolder + "/" + relative;
    std::unique_ptr<unsigned char[]> data;
    TarnFileAttributes got{};
    const int rc = ReadWhole(sensor, path, node->attributes.size, &data, &got);
    if (rc != GEN_OK) {
        if (!LeaveOutCall(fs, path, "Tarn_File_Read", rc))
            return false;
        if (fs.m_OnFileDone)
            fs.m_OnFileDone();
        return true;
    }
    plat::LocalFileStamp stamp;
    if (!plat::WriteLocalFile(local, data.get(), got.size, &stamp)) {
        fs.SetMessage(Format("\r\nFailed to open %s", local.c_str()));
        return false;
    }
    // The archive deflates the bytes read while the walk goes on; the
    // entry is still the one the local copy makes.
    if (!archive.AddFile(relative, local, std::move(data), got.size, stamp)) {
        fs.SetMessage(Format("\r\nFailed to add %s", local.c_str()));
        return false;
    }
    if (fs.m_OnFileDone)
        fs.m_OnFileDone();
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
    m_TreeEntries = 0;
    m_Root.reset(new (std::nothrow) FileNode);
    if (!m_Root) {
        SetMessage("Out of memory for the sensor's directory tree");
        return false;
    }
    m_Root->name[0] = '/';
    m_Root->nameLength = 1;
    m_Root->attributes.kind = TARN_ENTRY_DIRECTORY;
    return ReadDirectory(m_Root.get());
}

bool SensorFileSystem::ReadDirectory(FileNode* node) {
    m_Message[0] = '\0';
    const std::string path = NodePath(node);
    SensorConnection sensor;
    const int opened = sensor.Open();
    if (opened != GEN_OK) {
        FailCall(*this, path, "Tarn_Open", opened);
        return false;
    }
    {
        // Held over this level's change of folder and listing only: the
        // descents below take it again for their own.
        ToolLock listing(kListingLockName);
        // A folder the sensor will not enter is not listed: listing on would
        // list whatever folder is current under this node's name.
        int rc = Tarn_File_CD(sensor.Record(), path.c_str(), SensorNameLength(path.c_str()));
        if (rc != GEN_OK)
            return LeaveOutCall(*this, path, "Tarn_File_CD", rc);
        // The kind of each name taken so far: some firmware lists an entry
        // twice, and the tree (like the archive) holds it once.
        std::map<std::string, uint32_t> taken;
        TarnFileAttributes attrs{};
        char bytes[kListedNameRoom];
        int32_t length = 0;
        const char* call = "Tarn_File_Dir_FindFirst";
        rc = Tarn_File_Dir_FindFirst(sensor.Record(), &attrs, bytes, &length, sizeof bytes);
        for (; rc == GEN_OK;
             rc = Tarn_File_Dir_FindNext(sensor.Record(), &attrs, bytes, &length, sizeof bytes)) {
            call = "Tarn_File_Dir_FindNext";
            if (++m_TreeEntries > kMaxTreeEntries) {
                FailAt(*this, path,
                       Format("more than %zu entries listed; the listing is cut off",
                              kMaxTreeEntries));
                return false;
            }
            const std::string name = ListedEntryName(bytes, length);
            if (IsDotFolder(attrs, name))
                continue;
            if (!IsSafeNameComponent(name)) {
                if (!LeaveOut(*this, path,
                              "listed name " + QuotedName(name) + " cannot be used as a file name"))
                    return false;
                continue;
            }
            const auto seen = taken.find(name);
            if (seen != taken.end()) {
                if (seen->second == attrs.kind)
                    continue;
                if (!LeaveOut(*this, path,
                              QuotedName(name) + " is listed twice, as entries of different kinds"))
                    return false;
                continue;
            }
            std::unique_ptr<FileNode> child(new (std::nothrow) FileNode);
            if (!child) {
                SetMessage("Out of memory for the sensor's directory tree");
                return false;
            }
            child->parent = node;
            child->attributes = attrs;
            CopyText(child->name, sizeof child->name, name.c_str());
            child->nameLength = length;
            taken.emplace(name, attrs.kind);
            node->children.push_back(std::move(child));
        }
        if (rc != kEndOfListing && !LeaveOutCall(*this, path, call, rc))
            return false;
    }
    // Every listing of this level is complete before a descent moves the
    // sensor's current folder.
    for (const auto& child : node->children) {
        if (!IsDirectory(child.get()))
            continue;
        if (Depth(child.get()) > kMaxTreeDepth) {
            if (!LeaveOut(*this, NodePath(child.get()),
                          Format("folders nest deeper than %d levels", kMaxTreeDepth)))
                return false;
            continue;
        }
        if (!ReadDirectory(child.get()))
            return false;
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
    const std::string path = NodePath(node);
    SensorConnection sensor;
    const int rc = sensor.Open();
    if (rc != GEN_OK) {
        FailCall(*this, path, "Tarn_Open", rc);
        return false;
    }
    if (!IsDirectory(node))
        return path == kCalibrationImage ||
               ArchiveFile(*this, sensor.Record(), node, localFolder, archive);

    // The folder step runs once per folder, before its entries, so that an
    // empty folder is archived too and a folder exists before its files.
    if (path != "A:/") {
        const std::string relative = path.substr(3);
        if (!IsSafeRelativePath(relative)) {
            FailAt(*this, path, "not a path that can be archived");
            return false;
        }
        if (!plat::MakeDirectory(localFolder + "/" + relative))
            return false;
        if (!archive.AddFolder(relative)) {
            SetMessage(Format("\r\nFailed to add %s folder to zip.", relative.c_str()));
            return false;
        }
    }
    for (const auto& child : node->children) {
        const bool archived =
            IsDirectory(child.get())
                ? ArchiveNode(child.get(), localFolder, archive)
                : ArchiveFile(*this, sensor.Record(), child.get(), localFolder, archive);
        if (!archived)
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
