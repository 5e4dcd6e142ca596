// Local folders as the diagnostics archive uses them: one level at a time,
// listed without following links.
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

// Creates the file empty, or empties it when it exists, with mode 0666 less
// the umask; false when it cannot be opened for writing.
bool CreateEmptyFile(const std::string& path);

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

} // namespace plat
