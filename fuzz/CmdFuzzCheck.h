// Shared oracle of the command fuzzers: a packet that parsed must pack back
// to the same payload bytes, and never from more bytes than were received.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cmd/CommandFactory.h"
#include "cmd/ICmd.h"
#include "codec/PacketHeader.h"

enum class CmdSide { Reply, Request };

// A broken round trip ends in abort, which the fuzzer sees as a crash; input that is out of range,
// names no command or does not parse simply returns 0.
inline int FuzzCommandPacket(const uint8_t* data, size_t size, CmdSide side) {
    if (size < 6 || size > 0x200000)
        return 0;
    const int64_t opcode = codec::PacketOpcode(data, size);
    // Larger values would not fit the int that CreateCommand takes.
    if (opcode > 0x7FFFFFFF)
        return 0;
    ICmd* cmd = CreateCommand(static_cast<int>(opcode));
    if (cmd == nullptr)
        return 0;
    const uint32_t length = static_cast<uint32_t>(size);
    const bool parsed =
        side == CmdSide::Reply ? cmd->UnpackReply(data, length) : cmd->UnpackRequest(data, length);
    if (parsed) {
        uint8_t* out = nullptr;
        uint32_t outLength = 0;
        const bool packed = side == CmdSide::Reply ? cmd->PackReply(&out, &outLength)
                                                   : cmd->PackRequest(&out, &outLength);
        // The length test also keeps the subtraction below from wrapping around.
        if (!packed || out == nullptr || outLength < ICmd::kPacketOverhead)
            std::abort();
        const uint32_t payload = outLength - ICmd::kPacketOverhead;
        // The payload bound must be tested before memcmp, which would otherwise read past the
        // input. A shorter payload passes, so trailing input bytes are tolerated, and the first
        // two packet bytes are not compared.
        if (payload > size - ICmd::kHeaderBytes ||
            std::memcmp(out + ICmd::kHeaderBytes, data + ICmd::kHeaderBytes, payload) != 0 ||
            std::memcmp(out + 2, data + 2, 6) != 0)
            std::abort();
    }
    delete cmd;
    return 0;
}
