// Sensor file transfer with a narrow message buffer: uploads, the check of a
// generated settings document, and the sensor directory tree that the
// diagnostics archive walks.
#pragma once

#include "api/TarnAPI.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A directory listing is cut off after this many entries: a sensor that never
// ends a listing must neither hang a search nor exhaust memory.
constexpr std::size_t kMaxListingEntries = 100000;

// Limits of the directory tree the diagnostics archive reads. A sensor's
// volume holds a few dozen files; a tree whose listings report more than
// 16384 entries in all (each listed entry counts, "." and ".." included) is
// taken for a sensor that does not end a listing, and the walk stops there
// with an error after seconds rather than minutes. Folders nest at most 16
// levels below the root; a sensor path of 64 bytes leaves room for about 30,
// and a sensor's own tree is 3 or 4 deep.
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

class ArchiveWriter;

class SensorFileSystem {
public:
    static constexpr size_t kMessageSize = 255;
    // Largest local file one upload carries (one write request).
    static constexpr uint32_t kMaxUploadSize = TARN_MAX_WRITE_SIZE;

    SensorFileSystem();
    SensorFileSystem(const SensorFileSystem&) = delete;
    SensorFileSystem& operator=(const SensorFileSystem&) = delete;

    // Sends the whole local file to sensorPath on sensor 0. False with the
    // reason in m_Message. The local file is never changed.
    bool UploadFile(const char* localPath, const char* sensorPath);

    // True when a generated settings document is fit to upload: its serial
    // number is expectedSerial and its ranged values are in range. False with
    // the reason in m_Message.
    bool CheckSettingsText(const char* text, int length, int expectedSerial);

    // m_Message = the failed device call's sentence with the appended notice.
    void ReportStatus(const char* callName, int code);

    // The directory tree, built and archived by the diagnostics archive (its
    // own source files define these). Each answers false with the reason in
    // m_Message on the first failure anywhere below the node: a folder not
    // entered or not listed to its end, a file not read, a listed name that
    // cannot be used as a path component, a limit above reached.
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

    char m_Message[kMessageSize];
    std::unique_ptr<FileNode> m_Root;
    char m_Scratch[256];
    std::vector<std::string>* m_LeftOut = nullptr; // not owned; see BuildTree
    // Called after each file ArchiveNode is done with: added to the archive,
    // or left out (may be empty).
    std::function<void()> m_OnFileDone;

    // m_Message = text, cut to the buffer.
    void SetMessage(const std::string& text);

private:
    std::size_t m_TreeEntries = 0; // listed so far by the BuildTree under way
};
