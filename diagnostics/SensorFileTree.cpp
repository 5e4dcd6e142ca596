// The sensor directory tree: read from the sensor one folder per
// connection, copied into a local folder and into the archive.
// The archive is all or nothing: the first thing that cannot be read whole
// (a folder, a listing, a file, a name) stops the walk with its reason.
#include "SensorFileTree.h"

#include "ArchiveWriter.h"
#include "PathNames.h"
#include "SensorConnection.h"
#include "SensorFileSystem.h"
#include "SensorFiles.h"
#include "StatusText.h"
#include "TextUtil.h"
#include "platform/Files.h"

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
void FailAt(SensorFileTree& fs, const std::string& path, const std::string& reason) {
    fs.SetMessage(PrintableName(path) + ": " + reason);
}

void FailStep(SensorFileTree& fs, const std::string& path, const SensorStep& step) {
    FailAt(fs, path, FileSystemStatusSentence(step.status, step.call));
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
bool LeaveOut(SensorFileTree& fs, const std::string& path, const std::string& reason,
              int rc = GEN_OK) {
    if (!fs.m_LeftOut || NoAnswer(rc)) {
        FailAt(fs, path, reason);
        return false;
    }
    fs.m_LeftOut->push_back(PrintableName(path) + ": " + reason.substr(0, reason.find("\r\n")));
    return true;
}

bool LeaveOutStep(SensorFileTree& fs, const std::string& path, const SensorStep& step) {
    return LeaveOut(fs, path, FileSystemStatusSentence(step.status, step.call), step.status);
}

// Reads one sensor file whole. The buffer is as large as the listing says;
// a file that grew since it was listed is read again into the largest buffer
// a reply can fill.
SensorStep ReadWhole(TarnConnection* sensor, const std::string& path, uint32_t listedSize,
                     SensorFileData* file) {
    uint32_t capacity = std::min(listedSize, kLargestFileRead);
    for (;;) {
        const SensorStep read = ReadSensorFile(sensor, path, file, capacity);
        if (read.status != GEN_ERROR_INVALID_SIZE || capacity == kLargestFileRead || !file->bytes)
            return read;
        capacity = kLargestFileRead;
    }
}

// Reads one sensor file into its local copy and adds that to the archive.
bool ArchiveFile(SensorFileTree& fs, TarnConnection* sensor, const FileNode* node,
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
    SensorFileData file;
    const SensorStep read = ReadWhole(sensor, path, node->attributes.size, &file);
    if (!read.Ok()) {
        if (!LeaveOutStep(fs, path, read))
            return false;
        if (fs.m_OnFileDone)
            fs.m_OnFileDone();
        return true;
    }
    // Made new: what is there (which the walk never made) is not opened.
    plat::FileStamp stamp;
    if (!plat::WriteFile(local, file.bytes.get(), file.size, {plat::WriteMode::CreateNew, 0600},
                         &stamp)) {
        fs.SetMessage(Format("\r\nFailed to open %s", local.c_str()));
        return false;
    }
    // The archive deflates the bytes read while the walk goes on; the
    // entry is still the one the local copy makes.
    if (!archive.AddFile(relative, local, std::move(file.bytes), file.size, stamp)) {
        fs.SetMessage(Format("\r\nFailed to add %s", local.c_str()));
        return false;
    }
    if (fs.m_OnFileDone)
        fs.m_OnFileDone();
    return true;
}

} // namespace

void SensorFileTree::SetMessage(const std::string& text) {
    m_Files.SetMessage(text);
}

std::string SensorFileTree::NodePath(const FileNode* node) const {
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

bool SensorFileTree::BuildTree() {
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

bool SensorFileTree::ReadDirectory(FileNode* node) {
    m_Files.m_Message[0] = '\0';
    const std::string path = NodePath(node);
    SensorConnection sensor(m_Files.m_Sensor);
    const SensorStep opened = sensor.Open();
    if (!opened.Ok()) {
        FailStep(*this, path, opened);
        return false;
    }
    {
        // Holds the listing lock over this level's change of folder and
        // listing only: the descents below take it again for their own. A
        // folder the sensor will not enter is not listed: listing on would
        // list whatever folder is current under this node's name.
        SensorListing listing(sensor.Record(), path, kListedNameRoom);
        // The kind of each name taken so far: some firmware lists an entry
        // twice, and the tree (like the archive) holds it once.
        std::map<std::string, uint32_t> taken;
        while (listing.Next()) {
            if (++m_TreeEntries > kMaxTreeEntries) {
                FailAt(*this, path,
                       Format("more than %zu entries listed; the listing is cut off",
                              kMaxTreeEntries));
                return false;
            }
            const TarnFileAttributes& attrs = listing.Attributes();
            const std::string name = ListedEntryName(listing.NameBytes(), listing.NameLength());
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
            child->nameLength = listing.NameLength();
            taken.emplace(name, attrs.kind);
            node->children.push_back(std::move(child));
        }
        // Only the sensor's own end of the listing makes it whole.
        if (!listing.Ended() && !LeaveOutStep(*this, path, listing.Stop()))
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

bool SensorFileTree::ArchiveNode(FileNode* node, const std::string& localFolder,
                                 ArchiveWriter& archive) {
    m_Files.m_Message[0] = '\0';
    if (!node)
        node = m_Root.get();
    if (!node)
        return false;
    const std::string path = NodePath(node);
    SensorConnection sensor(m_Files.m_Sensor);
    const SensorStep opened = sensor.Open();
    if (!opened.Ok()) {
        FailStep(*this, path, opened);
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
        if (!plat::MakeFolder(localFolder + "/" + relative, 0777))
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

bool SensorFileTree::RemoveLocalCopy(const std::string& folder) {
    std::vector<plat::PathInfo> entries;
    if (plat::ListFolder(folder, entries) != plat::ListResult::Ok)
        return false;
    for (const plat::PathInfo& entry : entries) {
        const std::string path = folder + "/" + entry.name;
        const bool removed = entry.kind == plat::EntryKind::Directory ? RemoveLocalCopy(path)
                                                                      : plat::RemoveFile(path);
        if (!removed)
            return false;
    }
    return plat::RemoveFolder(folder);
}
