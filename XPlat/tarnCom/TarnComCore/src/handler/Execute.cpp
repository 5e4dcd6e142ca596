// The exchange: pack, send and receive, make the reply object, parse it.
#include "handler/Execute.h"

#include "cmd/CommandFactory.h"
#include "cmd/ICmd.h"
#include "transport/ITransport.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// A command that fails on the sensor answers in its own class: its opcode,
// the error in the header's status and no payload (or less than the class's
// layout). Such a reply does not parse as the class, yet its status is the
// sensor's answer. It becomes a new object of the class holding the header
// alone, which the caller sees by its non-zero status and copies nothing
// from. A reply of another class, or one whose status is 0 (a cut reply),
// stays unusable.
ICmd* OwnClassError(ICmd* request, uint32_t opcode, const uint8_t* bytes, uint32_t length) {
    if (opcode != request->GetOpcode()) {
        return nullptr;
    }
    std::unique_ptr<ICmd> reply(CreateCommand(static_cast<int>(opcode)));
    if (!reply || !reply->UnpackReplyHeaderOnly(bytes, length) || reply->Status() == 0) {
        return nullptr;
    }
    return reply.release();
}

} // namespace

ICmd* Execute(TarnConnection* conn, ICmd* request) {
    uint8_t* requestBytes = nullptr;
    uint32_t requestLength = 0;
    if (!request || !request->PackRequest(&requestBytes, &requestLength) || !requestBytes) {
        return nullptr;
    }
    ITransport* transport = static_cast<ITransport*>(conn->link);
    if (!transport) {
        return nullptr;
    }

    // Zero-filled, so a parse of a reply shorter than its layout sees zeros
    // rather than the last exchange's bytes. The connection keeps one buffer
    // and clears what the previous reply wrote instead of mapping and
    // clearing 2 MiB for every exchange.
    ReceiveBuffer& buffer = transport->Replies();
    uint8_t* received = buffer.Ready();
    if (!received) {
        return nullptr;
    }
    uint32_t replyLength = kReceiveBufferSize;
    if (transport->SendReceive(conn, requestBytes, requestLength, received, &replyLength) != 1) {
        return nullptr; // the buffer stays marked written throughout
    }
    if (replyLength > kReceiveBufferSize) {
        return nullptr;
    }
    // Every transport stores the packet from the buffer's start and reports
    // how much of it it stored.
    buffer.Received(replyLength);

    uint32_t opcode = 0;
    std::memcpy(&opcode, received + 2, sizeof opcode);
    std::unique_ptr<ICmd> reply(CreateCommand(static_cast<int>(opcode)));
    if (!reply) {
        return nullptr;
    }
    if (reply->UnpackReply(received, replyLength)) {
        return reply.release();
    }
    return OwnClassError(request, opcode, received, replyLength);
}
