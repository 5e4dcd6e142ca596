// In-process host side for the USB tests: the transport of one sensor index,
// opened as the device handler opens it and then driven directly, plus packet
// and pipe helpers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/TarnAPI.h"
#include "codec/PacketHeader.h"
#include "handler/DeviceEntry.h"
#include "handler/TarnDeviceHandler.h"
#include "handler/TransportChoice.h"
#include "handler/UsbSensorList.h"
#include "transport/usb/TransportUSB.h"

// The lock name a transport reports.
inline std::string LockNameOf(ITransport& transport, TarnConnection* conn) {
    char text[TransportUSB::kLockNameSize];
    uint32_t length = 0;
    transport.GetLockName(conn, text, &length);
    return std::string(text, length > 0 ? length - 1 : 0);
}

struct UsbHost {
    TarnConnection conn{};
    DeviceEntry entry;
    std::unique_ptr<ITransport> transport;

    // The device handler's open of USB sensor `index`: the count and the
    // index check, then TransportUSB::Open on the interface it found.
    int Open(int index) {
        entry.kind = kDeviceKindUSB;
        entry.sensorIndex = index;
        UsbSensorList usb;
        return OpenTransportFor(&conn, *TarnDeviceHandler::GetInstance(), entry, &usb, &transport);
    }
    // The opened transport as what it is.
    TransportUSB& Usb() { return static_cast<TransportUSB&>(*transport); }
    // One exchange; the reply lands in reply (resized to what arrived).
    int Exchange(const std::vector<uint8_t>& request, std::vector<uint8_t>* reply,
                 uint32_t capacity = 0x200000) {
        reply->assign(capacity, 0);
        uint32_t length = capacity;
        const int ok = transport->SendReceive(
            &conn, request.data(), static_cast<uint32_t>(request.size()), reply->data(), &length);
        reply->resize(length);
        return ok;
    }
    std::string LockName() { return LockNameOf(*transport, &conn); }
    ~UsbHost() {
        if (transport) {
            transport->Close(&conn);
        }
    }
};

// A packet of `total` bytes (header, payload of filler, trailer) for opcode.
inline std::vector<uint8_t> MakePacket(uint32_t opcode, uint32_t total) {
    std::vector<uint8_t> p(total < codec::kPacketOverhead ? codec::kPacketOverhead : total, 0);
    const uint32_t payload = static_cast<uint32_t>(p.size() - codec::kPacketOverhead);
    codec::PacketHeader header;
    header.opcode = opcode;
    header.payloadLength = payload;
    codec::PackPacketHeader(header, p.data());
    for (uint32_t i = 0; i < payload; ++i) {
        p[12 + i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return p;
}

// Atomic_Get_Config asking for the 128-byte record.
inline std::vector<uint8_t> GetConfigRequest() {
    std::vector<uint8_t> p = MakePacket(73, 18);
    p[12] = 128;
    p[13] = p[14] = p[15] = 0;
    return p;
}

// The opcode, or 0xFFFFFFFF when p is too short to hold one.
inline uint32_t PacketOpcode(const std::vector<uint8_t>& p) {
    return static_cast<uint32_t>(codec::PacketOpcode(p.data(), p.size()));
}
