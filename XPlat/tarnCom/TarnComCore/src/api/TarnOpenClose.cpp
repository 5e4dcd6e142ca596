// Opening and closing a connection, and the sensor count.
#include "api/TarnAPI.h"

#include "handler/CommandRegistry.h"
#include "handler/DeviceEntry.h"
#include "handler/HandlerLocks.h"
#include "handler/TarnDeviceHandler.h"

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

    std::unique_ptr<DeviceEntry> entry(new DeviceEntry());
    const int lookup = TarnDeviceHandler::GetInstance()->GetDevice(conn->deviceIndex, entry.get());
    if (lookup != GEN_OK && !TarnIsSerialRecord(*conn)) {
        conn->link = nullptr;
        TarnDeviceHandler::ReleaseInstance();
        return lookup;
    }

    // A serial transport does not read the entry, whatever the lookup found.
    conn->link = entry.get();
    std::unique_ptr<CommandToken> token(new CommandToken());
    const int opened = OpenTransport(conn, token.get());
    if (opened == 0) {
        token.release(); // the registry holds it until Tarn_Close frees it
    } else {
        conn->link = nullptr;
    }
    entry.reset();
    TarnDeviceHandler::ReleaseInstance();
    return opened == 0 ? GEN_OK : GEN_ERROR_DEVICE_NOT_READY;
}

int Tarn_Close(TarnConnection* conn) {
    if (!conn) {
        return GEN_OK;
    }
    CommandToken* token = LookupToken(conn);
    Unregister(conn);
    if (token) {
        corv_handler::CloseCommandLock();
        delete token;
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
