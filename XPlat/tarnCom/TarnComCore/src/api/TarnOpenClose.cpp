// Opening and closing a connection, and the sensor count.
#include "api/TarnAPI.h"

#include "handler/CommandRegistry.h"
#include "handler/DeviceEntry.h"
#include "handler/HandlerLocks.h"
#include "handler/TarnDeviceHandler.h"
#include "handler/UsbSensorList.h"

#include <memory>

int Tarn_Open(TarnConnection* conn) {
    if (!conn) {
        return GEN_ERROR_DEVICE_NOT_READY;
    }
    // Opening a record that is already open would lose its transport and the
    // pipes it holds; the caller must close it first.
    if (RegisteredTransport(conn)) {
        return GEN_ERROR_DEVICE_NOT_READY;
    }

    // One remote-client lookup (the entry's host name) and at most one USB
    // enumeration serve the whole open.
    DeviceEntry entry;
    UsbSensorList usb;
    TarnDeviceHandler* handler = TarnDeviceHandler::GetInstance();
    int status = handler->GetDevice(conn->deviceIndex, &entry, &usb);
    if (status != GEN_OK && !TarnIsSerialRecord(*conn)) {
        conn->link = nullptr;
    } else {
        // A serial transport does not read the entry, whatever the lookup found.
        status = OpenWithNewToken(conn, *handler, entry, &usb);
    }
    TarnDeviceHandler::ReleaseInstance();
    return status;
}

int Tarn_Close(TarnConnection* conn) {
    if (!conn) {
        return GEN_OK;
    }
    const std::unique_ptr<CommandToken> token(LookupToken(conn));
    Unregister(conn);
    if (token) {
        corv_handler::CloseCommandLock();
    }
    return GEN_OK;
}

int Tarn_Get_Num_Devices(int32_t* count) {
    int32_t found = 0;
    const int status = TarnDeviceHandler::GetInstance()->GetNumDevices(&found);
    TarnDeviceHandler::ReleaseInstance();
    if (count) {
        *count = found;
    }
    return status;
}
