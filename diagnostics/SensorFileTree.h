// The sensor's directory tree as the diagnostics archive reads it: listed
// one folder per connection, then copied into a local folder and into the
// archive. Failures are reported into the SensorFileSystem the tree is made
// with, in its message buffer.
#pragma once

#include "api/TarnAPI.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ArchiveWriter;
class SensorFileSystem;

// Limits of the directory tree. A sensor's volume holds a few dozen files; a
// tree whose listings report more than 16384 entries in all (each listed
// entry counts, "." and ".." included) is taken for a sensor that does not
// end a listing, and the walk stops there with an error after seconds rather
// than minutes. Folders nest at most 16 levels below the root; a sensor path
// of 64 bytes leaves room for about 30, and a sensor's own tree is 3 or 4
// deep.
constexpr std::size_t kMaxTreeEntries = 16384;
constexpr int kMaxTreeDepth = 16;

// One entry of the sensor directory tree. A node owns its children.
struct FileNode {
    FileNode* parent = nullptr;
    std::vector<std::unique_ptr<FileNode>> children; // in listing order
    TarnFileAttributes attributes{};                 // as the listing reported them
    char name[256] = {};                             // always terminated
    int32_t nameLength = 0;                          // as the listing reported it
};

class SensorFileTree {
public:
    // Failures go to files.m_Message; files outlives the tree.
    explicit SensorFileTree(SensorFileSystem& files) : m_Files(files) {}
    SensorFileTree(const SensorFileTree&) = delete;
    SensorFileTree& operator=(const SensorFileTree&) = delete;

    // Each answers false with the reason in the message on the first failure
    // anywhere below the node: a folder not entered or not listed to its
    // end, a file not read, a listed name that cannot be used as a path
    // component, a limit above reached.
    //
    // With m_LeftOut set, the walk keeps going past what the sensor refuses:
    // a file it does not read, a folder it does not enter or list to the
    // end, an unusable name, a folder too deep; each is recorded there as
    // "<sensor path>: <reason>" and left out. No answer at all (a silent or
    // vanished sensor), a listing past the limit and every local failure
    // still end the walk.
    bool BuildTree();
    bool ReadDirectory(FileNode* node);
    bool ArchiveNode(FileNode* node, const std::string& localFolder, ArchiveWriter& archive);
    bool RemoveLocalCopy(const std::string& folder);
    std::string NodePath(const FileNode* node) const;

    // The message = text, cut to the buffer.
    void SetMessage(const std::string& text);

    std::unique_ptr<FileNode> m_Root;
    std::vector<std::string>* m_LeftOut = nullptr; // not owned; see BuildTree
    // Called after each file ArchiveNode is done with: added to the archive,
    // or left out (may be empty).
    std::function<void()> m_OnFileDone;

private:
    SensorFileSystem& m_Files;
    std::size_t m_TreeEntries = 0; // listed so far by the BuildTree under way
};
