// The command base: one object builds and parses the request and the reply
// packet of one sensor command. Packet: magic 0x560D, u32 opcode, s16 status,
// u32 payload length, payload, two trailer bytes (all little-endian).
//
// Both ends of the link use the same objects: the host packs requests and
// parses replies, the sensor (firmware model) parses requests and packs
// replies or a pending-error reply.
#pragma once

#include <cstdint>

#include "codec/Bytes.h"
#include "codec/PacketHeader.h"
#include "mem/MemoryBase_1.h"

// Records are copied as they lie in memory, which is the wire order only on a
// little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "packets are copied as host words");

class PacketWriter;
class PacketReader;

class ICmd : public TARNCOMCOREMEM::MemoryBase_1 {
public:
    static constexpr uint16_t kMagic = codec::kPacketMagic;
    static constexpr uint32_t kHeaderBytes = codec::kPacketHeaderBytes;
    static constexpr uint32_t kPacketOverhead = codec::kPacketOverhead;
    // Largest payload packed or accepted; keeps every size computation in 32 bits.
    static constexpr uint32_t kMaxPayload = 0x7FFFFFF0u;

    // The virtual operations are in a fixed order (this destructor, the six
    // every class defines, the thirteen shared ones below); a class adds its
    // own only after them.

    // Frees the derived class's data, then both packet buffers.
    virtual ~ICmd();

    // Defined by every command class. The packed bytes stay owned by the
    // object; out-bytes point into its buffer until it packs again or dies.
    virtual bool PackRequest(uint8_t** bytes, uint32_t* length) = 0;
    // Parses never read past bytes + length; a packet shorter than the class's
    // layout, or with a length field that does not fit, is refused (false).
    virtual bool UnpackRequest(const uint8_t* bytes, uint32_t length) = 0;
    virtual bool PackReply(uint8_t** bytes, uint32_t* length) = 0;
    virtual bool UnpackReply(const uint8_t* bytes, uint32_t length) = 0;
    virtual uint32_t GetRequestSize() = 0;
    virtual uint32_t GetReplySize() = 0;

    // The same for every class.
    virtual void SetPendingError(int32_t error);
    virtual int32_t GetPendingError();
    virtual void SetStatus(int16_t status);
    virtual void GetStatus(int16_t* status);
    virtual uint32_t GetOpcode();
    // Replaces the request buffer by a zeroed one of request-size bytes and
    // writes the header with the object's own status (the argument is not
    // used). Returns the cursor at offset 12, or null when there is no memory
    // or the request size cannot hold a packet.
    virtual uint8_t* PackRequestHeader(int16_t status, uint32_t payloadLength);
    // Reads the 12 header bytes: magic and payload length into the outs, the
    // opcode into the object, the status into the status member. The caller
    // guarantees 12 readable bytes.
    virtual const uint8_t* UnpackRequestHeader(const uint8_t* bytes, uint16_t* magic,
                                               int16_t* status, uint32_t* payloadLength);
    virtual uint8_t* PackReplyHeader(int16_t status, uint32_t payloadLength);
    virtual const uint8_t* UnpackReplyHeader(const uint8_t* bytes, uint16_t* magic, int16_t* status,
                                             uint32_t* payloadLength);
    virtual void OnHook(uint32_t argument);
    // Sensor side. No pending error: true, nothing packed. Otherwise the reply
    // becomes a bare header with the object's opcode and the error as status;
    // it is handed out and the result is false (out-bytes null if out of memory).
    virtual bool PackPendingError(uint8_t** bytes, uint32_t* length);
    virtual uint8_t* Put(uint8_t* cursor, const void* source, uint32_t length);
    virtual const uint8_t* Get(void* destination, const uint8_t* cursor, uint32_t length);

    // Host side, for a reply whose payload does not fit the class's layout:
    // parses the 12 header bytes alone (magic, opcode, status, payload
    // length) into the object's members and leaves every field of the class
    // as constructed. False when fewer than 12 bytes were received. Not
    // virtual.
    bool UnpackReplyHeaderOnly(const uint8_t* bytes, uint32_t length);

    // Plain accessors (not virtual).
    int16_t Status() const { return m_Status; }
    uint16_t ReceivedMagic() const { return m_ReceivedMagic; }
    uint32_t ReceivedPayloadLength() const { return m_ReceivedLength; }
    const uint8_t* RequestBuffer() const { return m_RequestBuffer; }
    const uint8_t* ReplyBuffer() const { return m_ReplyBuffer; }

    ICmd(const ICmd&) = delete;
    ICmd& operator=(const ICmd&) = delete;

protected:
    ICmd(uint32_t opcode, uint32_t requestSize, uint32_t replySize, int16_t status);

    // Building blocks of the layout engine. Begin* sets the size to 14 +
    // payload and packs the header; null when the payload is too large or
    // memory runs out. Parse*Header returns the payload cursor, or null when
    // fewer than 12 bytes were received.
    uint8_t* BeginRequest(uint64_t payloadLength);
    uint8_t* BeginReply(uint64_t payloadLength);
    const uint8_t* ParseRequestHeader(const uint8_t* bytes, uint32_t length);
    const uint8_t* ParseReplyHeader(const uint8_t* bytes, uint32_t length);
    void HandOutRequest(uint8_t** bytes, uint32_t* length) const;
    void HandOutReply(uint8_t** bytes, uint32_t* length) const;

    uint32_t m_Opcode;
    uint8_t* m_RequestBuffer = nullptr;
    uint32_t m_RequestSize;
    uint8_t* m_ReplyBuffer = nullptr;
    uint32_t m_ReplySize;
    int16_t m_Status;
    uint16_t m_ReceivedMagic = 0;
    uint32_t m_ReceivedLength = 0;
    int32_t m_PendingError = 0;

private:
    uint8_t* PackHeader(uint8_t** buffer, uint32_t size, uint32_t payloadLength);
};

// Bounded write cursor over a packet being packed; every Put goes through
// ICmd::Put. Fails (and stays failed) instead of running past the end.
class PacketWriter {
public:
    PacketWriter(ICmd& cmd, uint8_t* cursor, const uint8_t* end)
        : m_Cmd(cmd), m_Cursor(cursor), m_End(end) {}
    bool Put(const void* source, uint64_t length);
    bool PutU32(uint32_t value) {
        uint8_t bytes[4];
        codec::PutLe32(bytes, value);
        return Put(bytes, 4);
    }
    bool PutU16(uint16_t value) {
        uint8_t bytes[2];
        codec::PutLe16(bytes, value);
        return Put(bytes, 2);
    }
    bool Ok() const { return m_Ok; }
    uint64_t Remaining() const { return static_cast<uint64_t>(m_End - m_Cursor); }

private:
    ICmd& m_Cmd;
    uint8_t* m_Cursor;
    const uint8_t* m_End;
    bool m_Ok = true;
};

// Bounded read cursor over a received packet; every Get goes through
// ICmd::Get. A read that would pass the received bytes fails and copies nothing.
class PacketReader {
public:
    PacketReader(ICmd& cmd, const uint8_t* cursor, const uint8_t* end)
        : m_Cmd(cmd), m_Cursor(cursor), m_End(end) {}
    bool Get(void* destination, uint64_t length);
    bool GetU32(uint32_t* value) {
        uint8_t bytes[4];
        if (!Get(bytes, 4))
            return false;
        *value = codec::GetLe32(bytes);
        return true;
    }
    bool GetU16(uint16_t* value) {
        uint8_t bytes[2];
        if (!Get(bytes, 2))
            return false;
        *value = codec::GetLe16(bytes);
        return true;
    }
    bool Ok() const { return m_Ok; }
    uint64_t Remaining() const { return m_Ok ? static_cast<uint64_t>(m_End - m_Cursor) : 0; }

private:
    ICmd& m_Cmd;
    const uint8_t* m_Cursor;
    const uint8_t* m_End;
    bool m_Ok = true;
};
