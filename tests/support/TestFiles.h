// Host files, folder trees, temporary folders and text helpers for the tests.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace corvtest {

// The whole file, byte for byte ("" when it cannot be read).
std::string ReadAll(const std::string& path);

// Replaces the file with bytes; throws std::runtime_error when it cannot be
// written.
void WriteAll(const std::string& path, const std::string& bytes);

// True when path names anything, a dangling link included (lstat).
bool Exists(const std::string& path);

// Everything below root by relative path ("a/b.txt"): folders with a trailing
// "/" map to "", links (not followed) to "-> TARGET", files to their bytes.
std::map<std::string, std::string> ReadTree(const std::string& root);

// Removes path and everything below it, links not followed; a missing path
// is no error.
void RemoveTree(const std::string& path);

// A fresh folder made from `pattern` (ending in "XXXXXX", as for mkdtemp),
// removed with everything in it at the end. Throws std::runtime_error when it
// cannot be made.
class TempFolder {
public:
    explicit TempFolder(const std::string& pattern);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};

// text with the first `from` replaced by `to`; a test failure (and text as
// it was) when `from` is not in it.
std::string Replace(std::string text, const std::string& from, const std::string& to);

// How often `what` stands in text, overlapping places counted.
size_t Occurrences(const std::string& text, const std::string& what);

} // namespace corvtest
