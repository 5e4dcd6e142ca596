// Local work files of the configuration core: the temporary copies of sensor
// files in the work folder, which may be the shared /tmp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace plat {

// Writes data to a fresh file at path that only this user can read (0600). A
// stale entry of that name is removed first, then the file is created
// exclusively without following links, so a file or link planted under the
// name cannot redirect the write or read the data. False with the reason in
// *error (when given) on failure; a partly written file is removed.
bool WorkFileCreate(const std::string& path, const void* data, size_t size,
                    std::string* error = nullptr);

enum class WorkFileRead { Ok, OpenFailed, TooLarge, ReadFailed };

// Reads the whole regular file at path into out. TooLarge (nothing read) when
// it holds more than maxBytes; OpenFailed when it is missing, not a regular
// file, or cannot be opened.
WorkFileRead WorkFileReadAll(const std::string& path, std::string& out, uint64_t maxBytes);

// Removes the file at path (a link itself, never its target). True when it is
// gone afterwards, also when it did not exist.
bool WorkFileRemove(const std::string& path);

// Runs print with a stdio stream that collects into memory, and returns what
// it wrote in out. False when the stream cannot be made.
bool PrintToText(const std::function<void(std::FILE*)>& print, std::string& out);

} // namespace plat
