// The one place that maps a connection record to a transport class.
#include "handler/TransportChoice.h"

#include "handler/DeviceEntry.h"
#include "transport/TransportRS232.h"
#include "transport/TransportRS232_NX.h"
#include "transport/TransportSE.h"
#include "transport/TransportUSB.h"

namespace {

ITransport* CreateSerialTransport(TarnConnection* conn) {
    const uint32_t variant = static_cast<uint32_t>(conn->firstHandle);
    if (variant == 0) {
        return new TransportRS232();
    }
    if (variant == TARN_SERIAL_VARIANT_NX) {
        conn->firstHandle = 0;
        return new TransportRS232_NX();
    }
    return nullptr;
}

} // namespace

ITransport* CreateTransportFor(TarnConnection* conn, const DeviceEntry* entry) {
    if (TarnIsSerialRecord(*conn)) {
        return CreateSerialTransport(conn);
    }
    if (!entry) {
        return nullptr;
    }
    switch (entry->kind) {
    case kDeviceKindUSB:
        return new TransportUSB();
    case kDeviceKindService:
        return new TransportSE();
    default:
        return nullptr;
    }
}
