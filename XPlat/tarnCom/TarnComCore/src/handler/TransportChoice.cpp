// The one place that maps a connection record to a transport class and hands
// the transport what it opens.
#include "handler/TransportChoice.h"

#include "handler/DeviceEntry.h"
#include "handler/TarnDeviceHandler.h"
#include "handler/UsbSensorList.h"
#include "transport/serial/TransportRS232.h"
#include "transport/serial/TransportRS232_NX.h"
#include "transport/service/TransportSE.h"
#include "transport/usb/TransportUSB.h"

#include <utility>

std::unique_ptr<ITransport> CreateSerialTransport(TarnConnection* conn) {
    const uint32_t variant = static_cast<uint32_t>(conn->firstHandle);
    if (variant == 0) {
        return std::make_unique<TransportRS232>();
    }
    if (variant == TARN_SERIAL_VARIANT_NX) {
        conn->firstHandle = 0;
        return std::make_unique<TransportRS232_NX>();
    }
    return nullptr;
}

namespace {

OpenResult CheckUsbIndex(int countStatus, int32_t count, int32_t index) {
    if (countStatus != GEN_OK || count < 0) {
        return kOpenNoSuchSensor;
    }
    if (count == 0) {
        return kOpenNoSensors;
    }
    return index >= 0 && index < count ? kOpenOk : kOpenNoSuchSensor;
}

// The service route does not look at the count's status: a failed count is 0.
OpenResult CheckServiceIndex(int32_t count, int32_t index) {
    if (count == 0) {
        return kOpenNoSensors;
    }
    return index < count ? kOpenOk : kOpenNoSuchSensor;
}

} // namespace

int OpenTransportFor(TarnConnection* conn, TarnDeviceHandler& handler, const DeviceEntry& entry,
                     UsbSensorList* usb, std::unique_ptr<ITransport>* transport) {
    std::unique_ptr<ITransport> chosen;
    if (TarnIsSerialRecord(*conn)) {
        chosen = CreateSerialTransport(conn);
    } else if (entry.kind == kDeviceKindUSB || entry.kind == kDeviceKindService) {
        int32_t count = 0;
        const int countStatus = handler.CountDevices(entry.hostName, usb, &count);
        if (entry.kind == kDeviceKindUSB) {
            const OpenResult checked = CheckUsbIndex(countStatus, count, entry.sensorIndex);
            if (checked != kOpenOk) {
                return checked;
            }
            chosen = std::make_unique<TransportUSB>(usb->PathOf(entry.sensorIndex));
        } else {
            const OpenResult checked = CheckServiceIndex(count, entry.sensorIndex);
            if (checked != kOpenOk) {
                return checked;
            }
            chosen = std::make_unique<TransportSE>(
                TransportSE::SensorPipePath(entry.hostName, entry.pipeName));
        }
    }
    if (!chosen) {
        return GEN_ERROR_DEVICE_NOT_READY;
    }
    const OpenResult opened = chosen->Open(conn);
    if (opened == kOpenOk) {
        *transport = std::move(chosen);
    }
    return opened;
}
