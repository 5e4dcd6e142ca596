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
    // own source files define these).
    bool BuildTree();
    bool ReadDirectory(FileNode* node);
    bool ArchiveNode(FileNode* node, const std::string& localFolder, ArchiveWriter& archive);
    bool RemoveLocalCopy(const std::string& folder);
    std::string NodePath(const FileNode* node) const;

    char m_Message[kMessageSize];
    std::unique_ptr<FileNode> m_Root;
    char m_Scratch[256];
    // Called after each file ArchiveNode added to the archive (may be empty).
    std::function<void()> m_OnFileArchived;

private:
    void SetMessage(const std::string& text);
};
