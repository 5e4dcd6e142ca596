// Names of files and folders that cross between the sensor and the PC. A
// name listed by a sensor is outside input: it becomes part of a sensor path,
// a local path below a folder of ours and an archive entry name, and it may
// do so only when it is one plain path component. The one rule set for every
// command that copies files between the sensor and the PC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Longest component in bytes: what a local file system takes in one name.
constexpr std::size_t kMaxNameComponentBytes = 255;

// The name a listing reported: the bytes its length word counts, less one
// terminating zero byte that some firmware counts in the length. Empty for a
// length of 0 or less.
std::string ListedEntryName(const char* bytes, int32_t length);

// True when name can be used as one component of a path: not empty, neither
// "." nor "..", at most kMaxNameComponentBytes bytes, and holding no "/",
// "\" or zero byte. Such a name can neither name another folder nor climb out
// of the one it is joined to.
bool IsSafeNameComponent(const std::string& name);

// True when every "/"-separated component of the relative path is a safe
// component: so neither absolute ("/x"), nor climbing ("a/../b"), nor holding
// an empty component ("a//b", "a/").
bool IsSafeRelativePath(const std::string& path);

// The name or path as messages show it: printable ASCII as it is; a double
// quote, a backslash and every other byte as \xHH, so that a name can
// neither drive a terminal nor hide its real bytes. A text longer than
// maxBytes is shown by its first maxBytes bytes, "..." and its length.
std::string PrintableName(const std::string& name, std::size_t maxBytes = 80);

// PrintableName in double quotes.
std::string QuotedName(const std::string& name, std::size_t maxBytes = 80);
