// The frame walk that reads past replies given up on, and the text of a
// give-up mark.
#include "transport/ReplyResync.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/Clock.h"

namespace resync {

namespace {

constexpr uint32_t kScrapBytes = 65536;
constexpr char kMarkTag[] = "corv-reply-stream 1";
// The fields after the tag; the widths keep to the buffers Decode has (the
// head's hex digits, an instance of at most 255 bytes).
constexpr char kDecodeFormat[] = " %c %u %u %48s %255s";
static_assert(2 * kFrameHeadBytes == 48, "the head's width in kDecodeFormat");

uint32_t MsLeft(uint64_t start, uint32_t budgetMs) {
    const uint64_t spent = plat::TickCountMs() - start;
    return spent >= budgetMs ? 0 : static_cast<uint32_t>(budgetMs - spent);
}

// Drops what the link delivers until it stays quiet for kQuietMs.
bool ReadUntilQuiet(const FrameLink& link, uint8_t* scrap, uint64_t start, uint32_t budgetMs) {
    for (;;) {
        const uint32_t left = MsLeft(start, budgetMs);
        if (left == 0) {
            return false;
        }
        uint32_t got = 0;
        link.read(scrap, kScrapBytes, std::min(left, kQuietMs), &got);
        if (got == 0) {
            return true;
        }
    }
}

// Takes the rest of the frame under way; true at its end.
bool FinishFrame(StreamPoint* point, const FrameLink& link, uint8_t* scrap, uint64_t start,
                 uint32_t budgetMs) {
    while (point->frameDone < kUsbcbSize) {
        const uint32_t left = MsLeft(start, budgetMs);
        uint32_t got = 0;
        if (left == 0 || (!link.read(point->head + point->frameDone, kUsbcbSize - point->frameDone,
                                     left, &got) &&
                          got == 0)) {
            return false;
        }
        point->frameDone += got;
    }
    const uint64_t packet = ParseUsbcb(point->head).packetLength;
    if (packet > kMaxPacketBytes) {
        return false;
    }
    const uint64_t frame = kUsbcbSize + packet;
    while (point->frameDone < frame) {
        const uint32_t left = MsLeft(start, budgetMs);
        const uint32_t want =
            static_cast<uint32_t>(std::min<uint64_t>(frame - point->frameDone, kScrapBytes));
        uint32_t got = 0;
        if (left == 0 || (!link.read(scrap, want, left, &got) && got == 0)) {
            return false;
        }
        if (point->frameDone < kFrameHeadBytes) {
            const uint32_t keep = std::min(got, kFrameHeadBytes - point->frameDone);
            std::memcpy(point->head + point->frameDone, scrap, keep);
        }
        point->frameDone += got;
    }
    return true;
}

bool IsProbeReply(const StreamPoint& point) {
    const uint32_t packet = ParseUsbcb(point.head).packetLength;
    return packet >= codec::kPacketHeaderBytes &&
           codec::ParsePacketHeader(point.head + kUsbcbSize).opcode == kProbeOpcode;
}

std::string Hex(const uint8_t* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

bool Unhex(const std::string& text, uint8_t* out, size_t length) {
    if (text.size() != 2 * length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        unsigned v = 0;
        if (std::sscanf(text.c_str() + 2 * i, "%2x", &v) != 1) {
            return false;
        }
        out[i] = static_cast<uint8_t>(v);
    }
    return true;
}

} // namespace

StreamPoint StreamPoint::Sent() {
    StreamPoint p;
    p.kind = Kind::Owed;
    return p;
}

StreamPoint StreamPoint::Taken(const uint8_t* frame, uint32_t taken) {
    StreamPoint p;
    // A control block that announces more than any reply can hold leaves
    // no way to find the next frame by its length.
    if (taken >= kUsbcbSize && ParseUsbcb(frame).packetLength > kMaxPacketBytes) {
        return Unplaced();
    }
    p.kind = Kind::Owed;
    p.frameDone = taken;
    std::memcpy(p.head, frame, std::min(taken, kFrameHeadBytes));
    return p;
}

StreamPoint StreamPoint::TakenInPacket(const uint8_t block[kUsbcbSize], const uint8_t* packet,
                                       uint32_t taken) {
    uint8_t frame[kFrameHeadBytes];
    std::memcpy(frame, block, kUsbcbSize);
    std::memcpy(frame + kUsbcbSize, packet,
                std::min<uint32_t>(taken, kFrameHeadBytes - kUsbcbSize));
    return Taken(frame, kUsbcbSize + taken);
}

StreamPoint StreamPoint::Unplaced() {
    StreamPoint p;
    p.kind = Kind::Unplaced;
    return p;
}

bool Resync(StreamPoint* point, const FrameLink& link, uint32_t budgetMs) {
    const uint64_t start = plat::TickCountMs();
    std::unique_ptr<uint8_t[]> scrap(new uint8_t[kScrapBytes]);
    if (point->kind == StreamPoint::Kind::Unplaced) {
        // The frame that was arriving comes whole and without pause; once
        // the link is quiet the stream is at a frame's start again.
        if (!ReadUntilQuiet(link, scrap.get(), start, budgetMs)) {
            return false;
        }
        const uint32_t owed = point->probesOwed;
        *point = StreamPoint::Sent();
        point->probesOwed = owed;
    }
    if (link.note) {
        // Counting the probe before it is sent can only make a later walk
        // wait for a reply that never comes (a clear failure); counting it
        // after could make one take that probe's reply for its own.
        StreamPoint vanished = StreamPoint::Unplaced();
        vanished.probesOwed = point->probesOwed + 1;
        link.note(vanished);
    }
    uint8_t probe[kUsbcbSize + codec::kPacketOverhead] = {};
    PackUsbcb(MakeRequestUsbcb(codec::kPacketOverhead), probe);
    codec::PacketHeader header;
    header.opcode = kProbeOpcode;
    codec::PackPacketHeader(header, probe + kUsbcbSize);
    if (!link.write(probe, kUsbcbSize) || !link.write(probe + kUsbcbSize, codec::kPacketOverhead)) {
        return false;
    }
    ++point->probesOwed;
    for (;;) {
        if (!FinishFrame(point, link, scrap.get(), start, budgetMs)) {
            if (point->frameDone >= kUsbcbSize &&
                ParseUsbcb(point->head).packetLength > kMaxPacketBytes) {
                const uint32_t owed = point->probesOwed;
                *point = StreamPoint::Unplaced();
                point->probesOwed = owed;
            }
            return false;
        }
        const bool probeReply = IsProbeReply(*point);
        point->frameDone = 0;
        std::memset(point->head, 0, sizeof point->head);
        if (probeReply && --point->probesOwed == 0) {
            *point = StreamPoint();
            return true;
        }
    }
}

std::string Encode(const StreamPoint& point, const std::string& instance) {
    if (point.InStep()) {
        return std::string();
    }
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, " %c %u %u ",
                  point.kind == StreamPoint::Kind::Owed ? 'o' : 'u', point.frameDone,
                  point.probesOwed);
    return kMarkTag + std::string(numbers) + Hex(point.head, sizeof point.head) + " " + instance +
           "\n";
}

StreamPoint Decode(const std::string& text, const std::string& instance) {
    // A mark ends with its line feed: anything after it is left from a longer
    // mark that this one replaced.
    const size_t end = text.find('\n');
    const std::string line = text.substr(0, end);
    const size_t tag = sizeof kMarkTag - 1;
    char kind = 0;
    unsigned frameDone = 0;
    unsigned probes = 0;
    char head[2 * kFrameHeadBytes + 1] = {};
    char markInstance[256] = {};
    if (end == std::string::npos || line.compare(0, tag, kMarkTag) != 0 ||
        std::sscanf(line.c_str() + tag, kDecodeFormat, &kind, &frameDone, &probes, head,
                    markInstance) != 5) {
        return StreamPoint::Unplaced();
    }
    // An instance text longer than the field compares by what the field holds.
    if (instance.substr(0, sizeof markInstance - 1) != markInstance) {
        return StreamPoint();
    }
    StreamPoint p;
    if (kind == 'u') {
        p = StreamPoint::Unplaced();
    } else if (kind == 'o' && Unhex(head, p.head, sizeof p.head)) {
        p.kind = StreamPoint::Kind::Owed;
        p.frameDone = frameDone;
    } else {
        return StreamPoint::Unplaced();
    }
    p.probesOwed = probes;
    return p;
}

} // namespace resync
