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

    // Backup: done of found files.
    void Files(std::size_t done, std::size_t found);

    // Ends the current line, if one was drawn.
    void Finish();

    // Text of one transfer line, for the display and for tests of its form.
    static std::string TransferLine(const std::string& label, uint32_t done, uint32_t total,
                                    uint64_t elapsedMs);

private:
    static void OnTransfer(void* context, TarnTransferDirection direction, uint32_t done,
                           uint32_t total);
    void Draw(const std::string& text, bool final);

    bool m_Shown = false;
    bool m_LineOpen = false;
    std::string m_Label;
    TarnTransferDirection m_Direction = TarnTransferDirection::Receiving;
    uint64_t m_Start = 0;
    uint64_t m_LastDraw = 0;
};
