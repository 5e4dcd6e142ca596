// The exchange: pack, send and receive, make the reply object, parse it.
#include "handler/Execute.h"

#include "cmd/CommandFactory.h"
#include "cmd/ICmd.h"
#include "transport/ITransport.h"

#include <cstring>
#include <memory>
#include <new>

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
    // rather than the last exchange's bytes.
    std::unique_ptr<uint8_t[]> received(new (std::nothrow) uint8_t[kReceiveBufferSize]());
    if (!received) {
        return nullptr;
    }
    uint32_t replyLength = kReceiveBufferSize;
    if (transport->SendReceive(conn, requestBytes, requestLength, received.get(), &replyLength) !=
        1) {
        return nullptr;
    }
    if (replyLength > kReceiveBufferSize) {
        return nullptr;
    }

    uint32_t opcode = 0;
    std::memcpy(&opcode, received.get() + 2, sizeof opcode);
    ICmd* reply = CreateCommand(static_cast<int>(opcode));
    if (!reply) {
        return nullptr;
    }
    if (!reply->UnpackReply(received.get(), replyLength)) {
        delete reply;
        return nullptr;
    }
    return reply;
}
