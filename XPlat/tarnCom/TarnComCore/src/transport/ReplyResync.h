// Bringing a reply stream back in step after an exchange gave up on its
// reply. The USB pipes and the service's sensor pipes carry every reply as a
// frame (control block, then the packet it announces), in the order of the
// requests, and a reply that comes late is still sent. The host keeps where
// the stream stands (a StreamPoint); before the next exchange trusts a
// reply, Resync sends a probe request that no command sends (Atomic_Loopback)
// and walks frame by frame past everything before the probe's reply.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "codec/PacketHeader.h"
#include "codec/usbcb.h"

namespace resync {

// Atomic_Loopback: the firmware answers it at once with its own opcode and no
// payload, and no device API function sends it, so a frame carrying it can
// only be a probe's reply.
constexpr uint32_t kProbeOpcode = 192;
// What a frame keeps of its first bytes: the control block and the packet
// header, which hold its length and its opcode.
constexpr uint32_t kFrameHeadBytes = kUsbcbSize + codec::kPacketHeaderBytes;
// No reply frame is longer: an announced length beyond it says the place in
// the stream is lost.
constexpr uint32_t kMaxPacketBytes = 0x200000;
// A stream whose place is lost is read until it stays quiet this long.
constexpr uint32_t kQuietMs = 200;

struct StreamPoint {
    enum class Kind {
        InStep,  // nothing is owed: the next frame answers the next request
        Owed,    // frames are owed; the one under way has frameDone bytes taken
        Unplaced // a frame is arriving, how much of it was taken is not known
    };
    Kind kind = Kind::InStep;
    uint32_t frameDone = 0;
    uint8_t head[kFrameHeadBytes] = {};
    // Probe replies still to come that no exchange waits for.
    uint32_t probesOwed = 0;

    bool InStep() const { return kind == Kind::InStep; }
    // Owed, at the start of a frame (a request went out; its reply is owed).
    static StreamPoint Sent();
    // Owed, `taken` bytes into a frame whose first bytes are `frame`.
    static StreamPoint Taken(const uint8_t* frame, uint32_t taken);
    // Owed, inside the packet: its control block `block`, then `taken` bytes
    // of the packet, which start at `packet`.
    static StreamPoint TakenInPacket(const uint8_t block[kUsbcbSize], const uint8_t* packet,
                                     uint32_t taken);
    static StreamPoint Unplaced();
};

// What the walk needs of a link.
struct FrameLink {
    // Writes all `length` bytes, or false.
    std::function<bool(const uint8_t* bytes, uint32_t length)> write;
    // Reads `length` bytes within budgetMs; *got = how many arrived, also
    // when it fails.
    std::function<bool(uint8_t* bytes, uint32_t length, uint32_t budgetMs, uint32_t* got)> read;
    // When set: keeps, before the probe goes out, the point that holds if
    // the walk ends without a word (its process killed): the place in the
    // stream unknown, the probe owed.
    std::function<void(const StreamPoint& point)> note;
};

// Sends the probe and reads past every frame up to and including its reply
// within budgetMs. True with *point in step; false with *point saying where
// the stream now stands (the probe, once sent, is owed).
bool Resync(StreamPoint* point, const FrameLink& link, uint32_t budgetMs);

// A one-line text of *point for a mark, bound to `instance` (which
// appearance of the sensor it is about). Empty for a point in step.
std::string Encode(const StreamPoint& point, const std::string& instance);

// The point a mark's text describes. A mark of another instance is void (in
// step: that sensor's stream is gone); a text that is no mark at all says
// the place is lost.
StreamPoint Decode(const std::string& text, const std::string& instance);

} // namespace resync
