// Local files and folders: what is at a path, folder listings, whole-file
// reads and writes, removal. Paths are local paths; the descriptors and the
// system's flags stay in the platform half.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace plat {

// Whether a symbolic link in the last component of a path is followed.
enum class Links { Keep, Follow };

enum class EntryKind {
    Missing,   // nothing there (in a listing: removed before it could be looked at)
    File,      // a regular file
    Directory, // a folder
    Link,      // a symbolic link itself, whatever it points to
    Other,     // FIFO, socket, device
    Unknown,   // in a listing: there, but it could not be looked at
};

struct PathInfo {
    std::string name; // last path component
    EntryKind kind = EntryKind::Missing;
    uint64_t size = 0; // bytes, regular files only
    int64_t mtime = 0; // seconds since 1970-01-01 UTC
};

// --- What is at a path

// Kind, size and modification time of path: of the link itself with Keep, of
// what it points to with Follow. Missing when nothing is there; false only on
// other errors.
bool StatPath(const std::string& path, PathInfo& out, Links links = Links::Keep);

// True when something (file, folder, link, FIFO...) is at path itself.
bool PathExists(const std::string& path);

// True when path is a folder; with Keep a link to a folder is not one.
bool IsFolder(const std::string& path, Links links = Links::Keep);

// True when path is a folder (links followed) in which this user may create
// and remove files.
bool FolderWritable(const std::string& path);

// Absolute path of an existing path with every link resolved. False when it
// does not exist or cannot be resolved.
bool RealPath(const std::string& path, std::string& out);

// --- Folders

// Creates one folder (its parent must exist) with mode less the umask; true
// when it was created or already is a folder (not a link to one).
bool MakeFolder(const std::string& path, unsigned mode);

// Creates the folder and any missing parents with mode less the umask; true
// when it is a folder (a link to one counts) afterwards.
bool MakeFolders(const std::string& path, unsigned mode);

// Creates a new folder named prefix followed by a tail that no entry has yet,
// with mode 0700 (only this user may enter it). It is made exclusively: an
// entry already at a name (a folder, a file, a FIFO, a link) is never used or
// followed, the next tail is tried. path gets its name. False when no such
// folder can be made.
bool CreateUniqueFolder(const std::string& prefix, std::string& path);

// Removes an empty folder; true when it was removed.
bool RemoveFolder(const std::string& path);

enum class ListResult { Ok, OpenFailed, ReadFailed };

// Every entry of folder path but "." and "..", in the order the system gives
// them, each looked at without following links (a link is Link). ReadFailed
// when the listing broke off before its end; out then holds what was read.
ListResult ListFolder(const std::string& path, std::vector<PathInfo>& out);

// Removes everything inside folder path, leaving the folder itself; links are
// removed, never followed. False when something could not be removed.
bool ClearFolder(const std::string& path);

// Copies the tree under from into the existing folder to (files, folders;
// links are skipped). False on the first failure.
bool CopyTree(const std::string& from, const std::string& to);

// --- Files

// Removes a file or link (never what a link points to, never a folder); true
// when it was removed.
bool RemoveFile(const std::string& path);

enum class ReadResult { Ok, OpenFailed, TooLarge, ReadFailed };

struct ReadRule {
    // TooLarge, with nothing read, when the file holds more.
    uint64_t maxBytes = UINT64_MAX;
    // Keep: a link at path fails the open.
    Links links = Links::Follow;
    // True: only a regular file, opened so that a FIFO under the name cannot
    // stall the open (OpenFailed for anything else). False: anything that can
    // be read (a pipe, a terminal), until it ends.
    bool regularOnly = true;
};

// Reads the whole file at path into out; out is empty unless the result is Ok.
ReadResult ReadFile(const std::string& path, std::vector<uint8_t>& out, const ReadRule& rule = {});
ReadResult ReadFile(const std::string& path, std::string& out, const ReadRule& rule = {});

enum class WriteMode {
    Replace,   // create, or empty the file that is there
    Append,    // create, or add at the end of the file that is there
    CreateNew, // create; fails when anything (a file, a link) has the name
    Fresh,     // remove the entry of that name (a link itself), then CreateNew
};

struct WriteRule {
    WriteMode mode = WriteMode::Replace;
    // Mode of a new file, less the umask.
    unsigned permissions = 0666;
    // Replace and Append only. Keep: a link at path fails the write instead
    // of being followed, so the data cannot land outside the folder that path
    // names. CreateNew and Fresh never open an existing entry.
    Links links = Links::Follow;
};

// Writes size bytes of data to the file at path as the rule says. False on
// any failure; a file made by CreateNew or Fresh is then removed again.
bool WriteFile(const std::string& path, const void* data, size_t size, const WriteRule& rule = {});

// What the system records of a file just written: its permission and type
// bits as stat reports them, and its modification time.
struct FileStamp {
    uint32_t mode = 0;
    std::time_t modified = 0;
};

// The same, reporting the stamp of the file as written into *stamp.
bool WriteFile(const std::string& path, const void* data, size_t size, const WriteRule& rule,
               FileStamp* stamp);

// Creates a new empty file named prefix followed by a tail that no entry has
// yet (mode 0666 less the umask). It is made exclusively, so an existing file
// or link is never opened; path gets its name. False when no such file can
// be made.
bool CreateUniqueFile(const std::string& prefix, std::string& path);

// Puts the file at from in the place of to in one step, so that to names
// either what it named before or the whole new file, never a part of it. The
// file's data reach the disk before the move and the move before this
// returns. Both paths lie in the same folder; whatever to named (a file, or a
// link, which is replaced and not followed) is replaced. False when the move
// failed (to is then unchanged and from stays).
bool MoveFileIntoPlace(const std::string& from, const std::string& to);

enum class MoveResult { Moved, NameTaken, Failed };

// Gives the file at from the name to, only when nothing (a file, a folder, a
// link) has that name yet: an entry that is there is never replaced, and of
// two runs that move to one name at once exactly one gets it. The file's data
// reach the disk before the move. Both paths lie on one file system. NameTaken
// (from unchanged) when to exists; Failed on other errors.
MoveResult MoveFileToNewName(const std::string& from, const std::string& to);

// Replaces (or creates) the file at path with data: written to a fresh
// temporary file in the same folder whose name begins with tempPrefix (mode
// 0644), flushed to disk, then renamed over path, so a reader sees the old or
// the new content and never a part. The temporary file is gone on every path.
// False on failure.
bool WriteFileAtomic(const std::string& path, const void* data, size_t size,
                     const std::string& tempPrefix);

} // namespace plat
