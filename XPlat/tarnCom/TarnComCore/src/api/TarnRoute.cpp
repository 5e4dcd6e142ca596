// Sensor routes and opening a serial line by its device path.
#include "api/TarnRoute.h"

#include "handler/CommandRegistry.h"
#include "handler/DeviceEntry.h"
#include "handler/TarnDeviceHandler.h"
#include "handler/TransportChoice.h"
#include "handler/UsbSensorList.h"
#include "platform/UsbInterfaceKind.h"
#include "transport/ITransport.h"
#include "transport/serial/SerialDevicePath.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

// Longest host or pipe name that goes into a pipe path, as the service
// transport bounds them.
constexpr size_t kMaxNamePart = 259;

std::string Bounded(const char* text) {
    return std::string(text, strnlen(text, kMaxNamePart));
}

void SetPath(TarnDeviceRoute* route, const std::string& path) {
    const size_t n = path.size() < sizeof route->path ? path.size() : sizeof route->path - 1;
    std::memcpy(route->path, path.data(), n);
    route->path[n] = '\0';
}

} // namespace

int Tarn_Get_Device_Route(int32_t index, TarnDeviceRoute* route) {
    if (!route) {
        return GEN_INVALID_ARGUEMENT;
    }
    std::memset(route, 0, sizeof *route);
    std::unique_ptr<DeviceEntry> entry(new DeviceEntry());
    // The same enumeration serves the lookup and the path, as in Tarn_Open.
    UsbSensorList usb;
    const int lookup = TarnDeviceHandler::GetInstance()->GetDevice(index, entry.get(), &usb);
    TarnDeviceHandler::ReleaseInstance();
    if (lookup != GEN_OK) {
        return lookup;
    }
    if (entry->kind == kDeviceKindService) {
        route->route = TARN_ROUTE_SERVICE;
        SetPath(route, "\\\\" + Bounded(entry->hostName) + "\\PIPE\\" + Bounded(entry->pipeName));
        return GEN_OK;
    }
    const std::string path = usb.PathOf(entry->sensorIndex);
    if (path.empty()) {
        return GEN_ERROR_DEVICE_NOT_FOUND;
    }
    route->route = plat::KindOfUsbInterface(path) == plat::UsbInterfaceKind::Hardware
                       ? TARN_ROUTE_USB_HARDWARE
                       : TARN_ROUTE_USB_EMULATED;
    SetPath(route, path);
    return GEN_OK;
}

int Tarn_Open_Serial_Path(TarnConnection* conn, const char* devicePath, int* systemError) {
    if (systemError) {
        *systemError = 0;
    }
    if (!conn || !devicePath || !TarnIsSerialRecord(*conn) || RegisteredTransport(conn)) {
        return GEN_ERROR_DEVICE_NOT_READY;
    }
    conn->link = nullptr;
    std::unique_ptr<ITransport> transport = CreateSerialTransport(conn);
    auto* serial = dynamic_cast<SerialDevicePath*>(transport.get());
    if (!serial) {
        return GEN_ERROR_DEVICE_NOT_READY;
    }
    if (serial->OpenDevice(conn, devicePath) != 0) {
        if (systemError) {
            *systemError = serial->LastSystemError();
        }
        transport->Close(conn);
        return GEN_ERROR_DEVICE_NOT_READY;
    }
    RegisterOpenTransport(conn, transport.release(), new CommandToken());
    return GEN_OK;
}
