// The process-wide registry of open transports and their command tokens.
#include "handler/CommandRegistry.h"

#include "handler/DeviceEntry.h"
#include "handler/HandlerLocks.h"
#include "handler/TransportChoice.h"
#include "transport/ITransport.h"

#include <map>

namespace {

std::map<ITransport*, CommandToken*>& Registry() {
    static std::map<ITransport*, CommandToken*> registry;
    return registry;
}

} // namespace

int OpenTransport(TarnConnection* conn, CommandToken* token) {
    const DeviceEntry* entry = nullptr;
    if (!TarnIsSerialRecord(*conn)) {
        entry = static_cast<const DeviceEntry*>(conn->link);
        if (!entry) {
            conn->link = nullptr;
            return GEN_ERROR_START;
        }
    }
    ITransport* transport = CreateTransportFor(conn, entry);
    if (!transport) {
        conn->link = nullptr;
        return GEN_ERROR_DEVICE_NOT_READY;
    }
    const int code = transport->Open(conn);
    if (code != 0) {
        delete transport;
        conn->link = nullptr;
        return code;
    }
    conn->link = transport;
    corv_handler::CommandLockGuard guard;
    Registry()[transport] = token;
    return 0;
}

void RegisterOpenTransport(TarnConnection* conn, ITransport* transport, CommandToken* token) {
    conn->link = transport;
    corv_handler::CommandLockGuard guard;
    Registry()[transport] = token;
}

CommandToken* LookupToken(TarnConnection* conn) {
    corv_handler::CommandLockGuard guard;
    auto found = Registry().find(static_cast<ITransport*>(conn->link));
    if (found != Registry().end()) {
        return found->second;
    }
    guard.CreateLock();
    return new CommandToken();
}

void Unregister(TarnConnection* conn) {
    ITransport* transport = static_cast<ITransport*>(conn->link);
    conn->link = nullptr;
    if (!transport) {
        return;
    }
    corv_handler::CommandLockGuard guard;
    auto found = Registry().find(transport);
    if (found == Registry().end()) {
        return;
    }
    Registry().erase(found);
    transport->Close(conn);
    delete transport;
}

ITransport* RegisteredTransport(const TarnConnection* conn) {
    if (!conn || !conn->link) {
        return nullptr;
    }
    ITransport* transport = static_cast<ITransport*>(conn->link);
    corv_handler::CommandLockGuard guard;
    return Registry().count(transport) ? transport : nullptr;
}
