// Whole-file, tree, temporary-folder and text helpers of the tests (see TestFiles.h).
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace corvtest {

namespace {

// Walks one folder and calls itself for each subfolder. `prefix` is empty or ends in "/", so keys
// stay relative to the root: for a/b.txt the root call stores "a/", then the call with prefix "a/"
// stores "a/b.txt".
void ReadTreeInto(const std::string& dir, const std::string& prefix,
                  std::map<std::string, std::string>& out) {
    DIR* d = opendir(dir.c_str());
    // A folder that cannot be opened adds no entries, so a missing root gives the same empty map
    // as an empty one.
    if (!d)
        return;
    while (struct dirent* de = readdir(d)) {
        const std::string name = de->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = dir + "/" + name;
        struct stat st;
        // With lstat a link to a folder is recorded as a link and not entered, so a link loop
        // cannot recurse without end.
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            out[prefix + name + "/"] = "";
            ReadTreeInto(path, prefix + name + "/", out);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = readlink(path.c_str(), target, sizeof target);
            // readlink writes no terminating NUL, so the string is built from its count; a failed
            // call (-1) leaves just "-> ".
            out[prefix + name] = "-> " + std::string(target, n > 0 ? n : 0);
        } else {
            out[prefix + name] = ReadAll(path);
        }
    }
    closedir(d);
}

} // namespace

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Closing flushes the buffered bytes, so the check after it also catches a write that fails
    // only then.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::map<std::string, std::string> ReadTree(const std::string& root) {
    std::map<std::string, std::string> out;
    ReadTreeInto(root, "", out);
    return out;
}

void RemoveTree(const std::string& path) {
    // The error_code overload reports failures without throwing, and the code is dropped;
    // ~TempFolder relies on this.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

TempFolder::TempFolder(const std::string& pattern) {
    // mkdtemp overwrites the X's in place, so it needs a writable, NUL-terminated copy of the
    // pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed for " + pattern);
    m_Path = buffer.data();
}

TempFolder::~TempFolder() {
    RemoveTree(m_Path);
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // EXPECT_NE does not stop the function, so the npos case must be handled here too; replace()
    // at npos would throw.
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Stepping by one character counts overlaps: "aa" is found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

} // namespace corvtest
