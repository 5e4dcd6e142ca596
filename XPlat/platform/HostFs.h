// Host folder access for code that mirrors a tree of host files (the
// emulated sensor volume): listing with kinds, sizes and times, whole-file
// reads, atomic replacement, removal. Paths are host paths; nothing here
// follows a symbolic link unless the function says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

enum class HostKind { Missing, File, Directory, Link, Other };

struct HostEntry {
    std::string name; // last path component
    HostKind kind = HostKind::Missing;
    uint64_t size = 0; // bytes, files only
    int64_t mtime = 0; // seconds since 1970-01-01 UTC
};

// Kind, size and modification time of path itself (a link is reported as Link,
// not followed). Missing when it does not exist; false only on other errors.
bool HostStat(const std::string& path, HostEntry& out);

// The entries of folder path without "." and "..", each as HostStat reports it,
// in no particular order. False when the folder cannot be listed.
bool HostListDir(const std::string& path, std::vector<HostEntry>& out);

// Absolute path of an existing path with every link resolved. False when it
// does not exist or cannot be resolved.
bool HostRealPath(const std::string& path, std::string& out);

// Reads the whole regular file at path (the last component is not followed if
// it is a link). False when it cannot be opened or is larger than maxBytes.
bool HostReadFile(const std::string& path, std::vector<uint8_t>& out, uint64_t maxBytes);

// Replaces (or creates) the file at path with data: written to a fresh
// temporary file in the same folder whose name begins with tempPrefix, flushed
// to disk, then renamed over path, so a reader sees the old or the new content
// and never a part. The temporary file is gone on every path. False on failure.
bool HostWriteFileAtomic(const std::string& path, const uint8_t* data, size_t size,
                         const std::string& tempPrefix);

// Removes a file or link (never what a link points to). False on failure.
bool HostRemoveFile(const std::string& path);

// Removes an empty folder. False on failure (also when not empty).
bool HostRemoveDir(const std::string& path);

// Removes everything inside folder path, leaving the folder itself; links are
// removed, never followed. False when something could not be removed.
bool HostClearDir(const std::string& path);

// Creates folder path with the given mode; an existing folder counts as success.
bool HostMakeDir(const std::string& path, unsigned mode = 0755);

// Copies the tree under from into the existing folder to (files, folders;
// links are skipped). False on the first failure.
bool HostCopyTree(const std::string& from, const std::string& to);

} // namespace plat
