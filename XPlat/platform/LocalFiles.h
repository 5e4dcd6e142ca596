// Plain local files and folders, read and written as bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Reads the whole file into *data; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* data);

// Creates or truncates the file and writes `data` to it (mode 0600 when new);
// false on any failure.
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& data);

// Appends `text` to the file (created with mode 0600 when new).
bool AppendToFile(const std::string& path, const std::string& text);

// Removes a file (not a folder); true when it is gone afterwards.
bool RemoveFile(const std::string& path);

// True when something (file, folder, FIFO...) exists at path.
bool PathExists(const std::string& path);

// True when path is a folder.
bool IsDirectory(const std::string& path);

// Creates the folder and any missing parents with `mode`; true when it
// exists as a folder afterwards.
bool MakeDirectories(const std::string& path, unsigned mode = 0755);

// Removes an empty folder; true when it is gone afterwards.
bool RemoveDirectory(const std::string& path);

} // namespace plat
