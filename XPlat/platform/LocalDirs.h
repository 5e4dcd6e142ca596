// Local folders as the diagnostics archive uses them: one level at a time,
// listed without following links; files made new, never opened through a
// link, and moved into place whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace plat {

enum class LocalEntryKind { File, Directory, Other };

struct LocalEntry {
    std::string name;
    LocalEntryKind kind; // a symbolic link is Other, whatever it points to
};

enum class ListResult { Ok, OpenFailed, ReadFailed };

// Creates one folder (its parent must exist) with mode 0777 less the umask;
// true when it was created or already is a folder (not a link to one).
bool MakeDirectory(const std::string& path);

// The entries of a folder without "." and "..", in the order the system
// gives them. ReadFailed when the listing broke off before its end.
ListResult ListDirectory(const std::string& path, std::vector<LocalEntry>* entries);

// Removes a file or link (never a link's target); true when it was removed.
bool RemoveNonDirectory(const std::string& path);

// Removes an empty folder; true when it was removed.
bool RemoveEmptyDirectory(const std::string& path);

// Creates or replaces the file with `size` bytes of data (mode 0666 less the
// umask). A link at path is not followed: the write fails instead, so the
// data cannot land outside the folder that path names.
bool WriteLocalFile(const std::string& path, const void* data, std::size_t size);

// What the system records of a file just written: its permission and type
// bits as stat reports them, and its modification time.
struct LocalFileStamp {
    std::uint32_t mode = 0;
    std::time_t modified = 0;
};

// The same, reporting the stamp of the file as written into *stamp.
bool WriteLocalFile(const std::string& path, const void* data, std::size_t size,
                    LocalFileStamp* stamp);

// Creates a new empty file named prefix followed by a tail that no existing
// entry has (mode 0666 less the umask). The file is made exclusively: an
// existing file or link is never opened. *path gets its name. False when no
// such file can be made.
bool CreateUniqueFile(const std::string& prefix, std::string* path);

// Creates a new file with `size` bytes of data, exclusively as above; false
// when anything is in the way or the data cannot be written (a partly
// written file is removed).
bool WriteNewLocalFile(const std::string& path, const void* data, std::size_t size);

// True when path itself is a folder (a link to one is not).
bool IsLocalFolder(const std::string& path);

// Puts the file at `from` in the place of `to` in one step, so that `to`
// names either what it named before or the whole new file, never a part of
// it. The file's data reach the disk before the move and the move before
// this returns. Both paths lie in the same folder; whatever `to` named (a
// file, or a link, which is replaced and not followed) is replaced. False
// when the move failed (`to` is then unchanged and `from` stays).
bool MoveLocalFileIntoPlace(const std::string& from, const std::string& to);

} // namespace plat
