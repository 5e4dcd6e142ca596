// The command base: header packing and parsing, buffer ownership, the
// pending-error reply and the bounded cursors the layout engine uses.
#include "cmd/ICmd.h"

#include "codec/PacketHeader.h"

#include <cstring>
#include <new>

ICmd::ICmd(uint32_t opcode, uint32_t requestSize, uint32_t replySize, int16_t status)
    : m_Opcode(opcode), m_RequestSize(requestSize), m_ReplySize(replySize), m_Status(status) {}

ICmd::~ICmd() {
    delete[] m_RequestBuffer;
    delete[] m_ReplyBuffer;
}

void ICmd::SetPendingError(int32_t error) {
    m_PendingError = error;
}
int32_t ICmd::GetPendingError() {
    return m_PendingError;
}
void ICmd::SetStatus(int16_t status) {
    m_Status = status;
}
void ICmd::GetStatus(int16_t* status) {
    if (status != nullptr)
        *status = m_Status;
}
uint32_t ICmd::GetOpcode() {
    return m_Opcode;
}
void ICmd::OnHook(uint32_t) {}

// A size below 14 (Atomic_Error's request size is 0) cannot hold a header;
// writing one there would run past the buffer, so it is refused.
uint8_t* ICmd::PackHeader(uint8_t** buffer, uint32_t size, uint32_t payloadLength) {
    delete[] * buffer;
    *buffer = nullptr;
    if (size < kPacketOverhead)
        return nullptr;
    uint8_t* packet = new (std::nothrow) uint8_t[size];
    if (packet == nullptr)
        return nullptr;
    std::memset(packet, 0, size);
    codec::PacketHeader header;
    header.opcode = m_Opcode;
    header.status = m_Status;
    header.payloadLength = payloadLength;
    codec::PackPacketHeader(header, packet);
    *buffer = packet;
    return packet + kHeaderBytes;
}

uint8_t* ICmd::PackRequestHeader(int16_t, uint32_t payloadLength) {
    return PackHeader(&m_RequestBuffer, m_RequestSize, payloadLength);
}

uint8_t* ICmd::PackReplyHeader(int16_t, uint32_t payloadLength) {
    return PackHeader(&m_ReplyBuffer, m_ReplySize, payloadLength);
}

const uint8_t* ICmd::UnpackReplyHeader(const uint8_t* bytes, uint16_t* magic, int16_t* status,
                                       uint32_t* payloadLength) {
    const codec::PacketHeader header = codec::ParsePacketHeader(bytes);
    *magic = header.magic;
    m_Opcode = header.opcode;
    *status = header.status;
    *payloadLength = header.payloadLength;
    return bytes + kHeaderBytes;
}

const uint8_t* ICmd::UnpackRequestHeader(const uint8_t* bytes, uint16_t* magic, int16_t* status,
                                         uint32_t* payloadLength) {
    int16_t received = 0;
    const uint8_t* cursor = UnpackReplyHeader(bytes, magic, &received, payloadLength);
    m_Status = received;
    if (status != nullptr && status != &m_Status)
        *status = received;
    return cursor;
}

bool ICmd::PackPendingError(uint8_t** bytes, uint32_t* length) {
    if (m_PendingError == 0)
        return true;
    m_ReplySize = kPacketOverhead;
    m_Status = static_cast<int16_t>(static_cast<uint16_t>(m_PendingError & 0xFFFF));
    if (PackReplyHeader(m_Status, 0) != nullptr) {
        HandOutReply(bytes, length);
    } else {
        *bytes = nullptr;
        *length = 0;
    }
    return false;
}

uint8_t* ICmd::Put(uint8_t* cursor, const void* source, uint32_t length) {
    if (length != 0)
        std::memcpy(cursor, source, length);
    return cursor + length;
}

const uint8_t* ICmd::Get(void* destination, const uint8_t* cursor, uint32_t length) {
    if (length != 0)
        std::memcpy(destination, cursor, length);
    return cursor + length;
}

uint8_t* ICmd::BeginRequest(uint64_t payloadLength) {
    if (payloadLength > kMaxPayload)
        return nullptr;
    m_RequestSize = static_cast<uint32_t>(payloadLength) + kPacketOverhead;
    return PackRequestHeader(m_Status, static_cast<uint32_t>(payloadLength));
}

uint8_t* ICmd::BeginReply(uint64_t payloadLength) {
    if (payloadLength > kMaxPayload)
        return nullptr;
    m_ReplySize = static_cast<uint32_t>(payloadLength) + kPacketOverhead;
    return PackReplyHeader(m_Status, static_cast<uint32_t>(payloadLength));
}

const uint8_t* ICmd::ParseRequestHeader(const uint8_t* bytes, uint32_t length) {
    if (bytes == nullptr || length < kHeaderBytes)
        return nullptr;
    return UnpackRequestHeader(bytes, &m_ReceivedMagic, &m_Status, &m_ReceivedLength);
}

const uint8_t* ICmd::ParseReplyHeader(const uint8_t* bytes, uint32_t length) {
    if (bytes == nullptr || length < kHeaderBytes)
        return nullptr;
    return UnpackReplyHeader(bytes, &m_ReceivedMagic, &m_Status, &m_ReceivedLength);
}

bool ICmd::UnpackReplyHeaderOnly(const uint8_t* bytes, uint32_t length) {
    return ParseReplyHeader(bytes, length) != nullptr;
}

void ICmd::HandOutRequest(uint8_t** bytes, uint32_t* length) const {
    *bytes = m_RequestBuffer;
    *length = m_RequestSize;
}

void ICmd::HandOutReply(uint8_t** bytes, uint32_t* length) const {
    *bytes = m_ReplyBuffer;
    *length = m_ReplySize;
}

bool PacketWriter::Put(const void* source, uint64_t length) {
    if (!m_Ok || length > Remaining()) {
        m_Ok = false;
        return false;
    }
    m_Cursor = m_Cmd.Put(m_Cursor, source, static_cast<uint32_t>(length));
    return true;
}

bool PacketReader::Get(void* destination, uint64_t length) {
    if (!m_Ok || length > static_cast<uint64_t>(m_End - m_Cursor)) {
        m_Ok = false;
        return false;
    }
    m_Cursor = m_Cmd.Get(destination, m_Cursor, static_cast<uint32_t>(length));
    return true;
}
