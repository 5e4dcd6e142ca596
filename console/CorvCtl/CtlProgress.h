// Progress on standard error for a person watching a long command: bytes of
// a get or put with its rate, files of a backup. Shown only while standard
// error is a terminal and --quiet was not given; a script that reads
// standard error sees nothing of it.
#pragma once

#include "CtlOptions.h"
#include "api/TarnProgress.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CtlProgress {
public:
    // Shows nothing unless the options and standard error allow it.
    explicit CtlProgress(const CtlOptions& options);
    // Ends the progress line and removes the transfer hook.
    ~CtlProgress();
    CtlProgress(const CtlProgress&) = delete;
    CtlProgress& operator=(const CtlProgress&) = delete;

    bool Shown() const { return m_Shown; }

    // Shows the packets that move in `direction` (the file's data) under the
    // label from now on, through the device access library's progress hook.
    void FollowTransfer(const std::string& label, TarnTransferDirection direction);

    // Backup: from now on the line shows the files done of found (Files)
    // with the bytes received so far and their rate.
    void FollowBackup();
    void Files(std::size_t done, std::size_t found);

    // Ends the current line, if one was drawn.
    void Finish();

    // Text of one transfer line, for the display and for tests of its form.
    static std::string TransferLine(const std::string& label, uint32_t done, uint32_t total,
                                    uint64_t elapsedMs);
    // Text of one backup line; found < 0 while the files are being listed.
    static std::string BackupLine(std::size_t done, long long found, uint64_t bytes,
                                  uint64_t elapsedMs);

private:
    static void OnTransfer(void* context, TarnTransferDirection direction, uint32_t done,
                           uint32_t total);
    void OnBackupTransfer(uint32_t done, uint32_t total);
    void DrawBackup(bool final);
    void Draw(const std::string& text, bool final);

    bool m_Shown = false;
    bool m_LineOpen = false;
    std::string m_Label;
    TarnTransferDirection m_Direction = TarnTransferDirection::Receiving;
    uint64_t m_Start = 0;
    uint64_t m_LastDraw = 0;
    bool m_Backup = false;
    std::size_t m_FilesDone = 0;
    long long m_FilesFound = -1; // not known before the walk is done
    uint64_t m_BytesBefore = 0;  // of the reply packets complete so far
    uint32_t m_PacketBytes = 0;  // of the one coming in
};
