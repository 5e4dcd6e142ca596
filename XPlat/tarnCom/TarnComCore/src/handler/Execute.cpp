// The exchange: pack, send and receive, make the reply object, parse it.
#include "handler/Execute.h"

#include "api/TarnTrace.h"
#include "cmd/CommandFactory.h"
#include "cmd/ICmd.h"
#include "platform/Clock.h"
#include "transport/ITransport.h"

#include <atomic>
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

std::atomic<TarnTraceHook> g_TraceHook{nullptr};
std::atomic<void*> g_TraceContext{nullptr};

// The exchange; *trace (when given) gets what went out and came back.
ICmd* Exchange(TarnConnection* conn, ICmd* request, TarnExchangeTrace* trace) {
    uint8_t* requestBytes = nullptr;
    uint32_t requestLength = 0;
    if (!request || !request->PackRequest(&requestBytes, &requestLength) || !requestBytes) {
        return nullptr;
    }
    if (trace) {
        trace->request = requestBytes;
        trace->requestLength = requestLength;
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
    if (trace) {
        trace->replied = true;
        trace->replyOpcode = static_cast<int>(opcode);
        trace->reply = received;
        trace->replyLength = replyLength;
    }
    std::unique_ptr<ICmd> reply(CreateCommand(static_cast<int>(opcode)));
    if (!reply) {
        return nullptr;
    }
    if (reply->UnpackReply(received, replyLength)) {
        return reply.release();
    }
    return OwnClassError(request, opcode, received, replyLength);
}

} // namespace

void Tarn_Set_Trace_Hook(TarnTraceHook hook, void* context) {
    g_TraceContext.store(context);
    g_TraceHook.store(hook);
}

ICmd* Execute(TarnConnection* conn, ICmd* request) {
    const TarnTraceHook hook = g_TraceHook.load(std::memory_order_relaxed);
    if (!hook) {
        return Exchange(conn, request, nullptr);
    }
    TarnExchangeTrace trace{};
    trace.opcode = request ? static_cast<int>(request->GetOpcode()) : -1;
    trace.className = CommandClassName(trace.opcode);
    trace.status = -1;
    const uint64_t start = plat::TickCountMs();
    ICmd* reply = Exchange(conn, request, &trace);
    trace.elapsedMs = static_cast<uint32_t>(plat::TickCountMs() - start);
    trace.parsed = reply != nullptr;
    if (reply) {
        trace.status = reply->Status();
    }
    hook(g_TraceContext.load(), trace);
    return reply;
}
