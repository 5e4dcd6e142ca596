// The process-wide registry of open transports and their command tokens.
#include "handler/CommandRegistry.h"

#include "handler/HandlerLocks.h"
#include "handler/TransportChoice.h"
#include "transport/ITransport.h"

#include <map>
#include <memory>

namespace {

std::map<ITransport*, CommandToken*>& Registry() {
    static std::map<ITransport*, CommandToken*> registry;
    return registry;
}

} // namespace

int OpenTransport(TarnConnection* conn, TarnDeviceHandler& handler, const DeviceEntry& entry,
                  UsbSensorList* usb, CommandToken* token) {
    std::unique_ptr<ITransport> transport;
    const int code = OpenTransportFor(conn, handler, entry, usb, &transport);
    if (code != kOpenOk) {
        conn->link = nullptr;
        return code;
    }
    // The connection owns its transport from here until Unregister.
    conn->link = transport.release();
    corv_handler::CommandLockGuard guard;
    Registry()[conn->link] = token;
    return 0;
}

int OpenWithNewToken(TarnConnection* conn, TarnDeviceHandler& handler, const DeviceEntry& entry,
                     UsbSensorList* usb) {
    auto token = std::make_unique<CommandToken>();
    if (OpenTransport(conn, handler, entry, usb, token.get()) != 0) {
        return GEN_ERROR_DEVICE_NOT_READY;
    }
    token.release(); // the registry holds it until Tarn_Close frees it
    return GEN_OK;
}

void RegisterOpenTransport(TarnConnection* conn, ITransport* transport, CommandToken* token) {
    conn->link = transport;
    corv_handler::CommandLockGuard guard;
    Registry()[transport] = token;
}

CommandToken* LookupToken(TarnConnection* conn) {
    corv_handler::CommandLockGuard guard;
    auto found = Registry().find(conn->link);
    if (found != Registry().end()) {
        return found->second;
    }
    guard.CreateLock();
    return new CommandToken();
}

void Unregister(TarnConnection* conn) {
    ITransport* transport = conn->link;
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
    const std::unique_ptr<ITransport> owned(transport);
    owned->Close(conn);
}

ITransport* RegisteredTransport(const TarnConnection* conn) {
    if (!conn || !conn->link) {
        return nullptr;
    }
    corv_handler::CommandLockGuard guard;
    return Registry().count(conn->link) ? conn->link : nullptr;
}
