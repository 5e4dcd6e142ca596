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

// The path of a described sensor: the service's pipe path, or the USB
// interface path from the enumeration the description came from; empty
// when the enumeration has no interface at its index.
std::string RoutePath(const DeviceEntry& entry, UsbSensorList& usb) {
    if (entry.kind == kDeviceKindService) {
        return "\\\\" + Bounded(entry.hostName) + "\\PIPE\\" + Bounded(entry.pipeName);
    }
    return usb.PathOf(entry.sensorIndex);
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
    const std::string path = RoutePath(*entry, usb);
    if (entry->kind == kDeviceKindService) {
        route->route = TARN_ROUTE_SERVICE;
        SetPath(route, path);
        return GEN_OK;
    }
    if (path.empty()) {
        return GEN_ERROR_DEVICE_NOT_FOUND;
    }
    route->route = plat::KindOfUsbInterface(path) == plat::UsbInterfaceKind::Hardware
                       ? TARN_ROUTE_USB_HARDWARE
                       : TARN_ROUTE_USB_EMULATED;
    SetPath(route, path);
    return GEN_OK;
}

int Tarn_Open_Path(TarnConnection* conn, const char* path) {
    if (!conn || !path || TarnIsSerialRecord(*conn) || RegisteredTransport(conn)) {
        return GEN_ERROR_DEVICE_NOT_READY;
    }
    conn->link = nullptr;
    // One enumeration serves the search and the open, so the sensor opened is
    // the one whose path matched.
    DeviceEntry first;
    UsbSensorList usb;
    TarnDeviceHandler* handler = TarnDeviceHandler::GetInstance();
    int32_t count = 0;
    int status = handler->CountDevices(first.hostName, &usb, &count);
    int32_t found = -1;
    DeviceEntry entry = first;
    for (int32_t index = 0; status == GEN_OK && index < count && found < 0; ++index) {
        entry = first;
        const int described = handler->GetDevice(index, &entry, &usb);
        if (described == GEN_OK && RoutePath(entry, usb) == path) {
            found = index;
        } else if (described != GEN_OK && described != GEN_ERROR_DEVICE_NOT_FOUND) {
            status = described; // the service failed: no later index is better known
        }
    }
    if (found < 0) {
        status = status == GEN_OK ? GEN_ERROR_DEVICE_NOT_FOUND : status;
    } else {
        conn->deviceIndex = found;
        status = OpenWithNewToken(conn, *handler, entry, &usb);
    }
    TarnDeviceHandler::ReleaseInstance();
    return status;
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
