// The progress line: redrawn in place with a carriage return, at most ten
// times a second but always for the last report of a packet.
#include "CtlProgress.h"

#include "platform/Clock.h"
#include "platform/StdStreams.h"

#include <cstdio>

namespace {

constexpr uint64_t kRedrawMs = 100;

std::string Rate(uint64_t bytes, uint64_t ms) {
    if (ms == 0) {
        return "";
    }
    const double perSecond = static_cast<double>(bytes) * 1000.0 / static_cast<double>(ms);
    char text[48];
    if (perSecond >= 1024.0 * 1024.0) {
        std::snprintf(text, sizeof text, ", %.1f MiB/s", perSecond / (1024.0 * 1024.0));
    } else if (perSecond >= 1024.0) {
        std::snprintf(text, sizeof text, ", %.1f KiB/s", perSecond / 1024.0);
    } else {
        std::snprintf(text, sizeof text, ", %.0f B/s", perSecond);
    }
    return text;
}

} // namespace

CtlProgress::CtlProgress(const CtlOptions& options)
    : m_Shown(!options.quiet && plat::StandardErrorIsTerminal()) {}

CtlProgress::~CtlProgress() {
    if (m_Shown) {
        Tarn_Set_Progress_Hook(nullptr, nullptr);
    }
    Finish();
}

void CtlProgress::FollowTransfer(const std::string& label, TarnTransferDirection direction) {
    if (!m_Shown) {
        return;
    }
    m_Label = label;
    m_Direction = direction;
    m_Start = plat::TickCountMs();
    Tarn_Set_Progress_Hook(&CtlProgress::OnTransfer, this);
}

std::string CtlProgress::TransferLine(const std::string& label, uint32_t done, uint32_t total,
                                      uint64_t elapsedMs) {
    char text[96];
    if (total == 0) {
        std::snprintf(text, sizeof text, ": %u bytes", done);
    } else {
        std::snprintf(text, sizeof text, ": %u of %u bytes (%u%%)", done, total,
                      static_cast<unsigned>(static_cast<uint64_t>(done) * 100 / total));
    }
    return label + text + Rate(done, elapsedMs);
}

void CtlProgress::FollowBackup() {
    if (!m_Shown) {
        return;
    }
    m_Backup = true;
    m_Direction = TarnTransferDirection::Receiving;
    m_Start = plat::TickCountMs();
    Tarn_Set_Progress_Hook(&CtlProgress::OnTransfer, this);
}

std::string CtlProgress::BackupLine(std::size_t done, long long found, uint64_t bytes,
                                    uint64_t elapsedMs) {
    char text[96];
    const auto received = static_cast<unsigned long long>(bytes);
    if (found < 0) {
        std::snprintf(text, sizeof text, "backup: listing the files, %llu bytes", received);
    } else {
        std::snprintf(text, sizeof text, "backup: %zu of %lld files, %llu bytes", done, found,
                      received);
    }
    return text + Rate(bytes, elapsedMs);
}

void CtlProgress::OnTransfer(void* context, TarnTransferDirection direction, uint32_t done,
                             uint32_t total) {
    auto* self = static_cast<CtlProgress*>(context);
    if (direction != self->m_Direction) {
        return;
    }
    if (self->m_Backup) {
        self->OnBackupTransfer(done, total);
        return;
    }
    const uint64_t elapsed = plat::TickCountMs() - self->m_Start;
    self->Draw(TransferLine(self->m_Label, done, total, elapsed), total != 0 && done >= total);
}

void CtlProgress::OnBackupTransfer(uint32_t done, uint32_t total) {
    // Every reply of the walk counts: listings as well as file contents.
    if (total != 0 && done >= total) {
        m_BytesBefore += done;
        m_PacketBytes = 0;
    } else {
        m_PacketBytes = done;
    }
    DrawBackup(false);
}

void CtlProgress::Files(std::size_t done, std::size_t found) {
    if (!m_Shown) {
        return;
    }
    m_FilesDone = done;
    m_FilesFound = static_cast<long long>(found);
    DrawBackup(done >= found);
}

void CtlProgress::DrawBackup(bool final) {
    const uint64_t bytes = m_BytesBefore + m_PacketBytes;
    Draw(BackupLine(m_FilesDone, m_FilesFound, bytes, plat::TickCountMs() - m_Start), final);
}

void CtlProgress::Draw(const std::string& text, bool final) {
    const uint64_t now = plat::TickCountMs();
    if (!final && m_LineOpen && now - m_LastDraw < kRedrawMs) {
        return;
    }
    m_LastDraw = now;
    // Carriage return, the text, and erase whatever a longer line left.
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    std::fflush(stderr);
    m_LineOpen = true;
}

void CtlProgress::Finish() {
    if (m_LineOpen) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
        m_LineOpen = false;
    }
}
