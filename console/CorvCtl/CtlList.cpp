// CorvCtl list: every sensor the system reaches, one row each as soon as
// that sensor is done, with its route, its interface or pipe path and its
// identity, or the reason it cannot be read.
#include "CtlCommands.h"

#include "CtlJson.h"
#include "CtlOutput.h"
#include "CtlSession.h"
#include "SensorConfig.h"
#include "api/TarnRoute.h"
#include "platform/SystemError.h"
#include "platform/UsbInterfaceKind.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

struct RouteNames {
    int32_t route;
    const char* id;   // in the JSON document
    const char* text; // in the rows
};

const RouteNames kRoutes[] = {
    {TARN_ROUTE_USB_HARDWARE, "usb-hardware", "USB hardware"},
    {TARN_ROUTE_USB_EMULATED, "usb-emulated", "emulated USB interface"},
    {TARN_ROUTE_SERVICE, "service", "device service"},
};

const RouteNames* FindRoute(int32_t route) {
    for (const RouteNames& r : kRoutes) {
        if (r.route == route) {
            return &r;
        }
    }
    return nullptr;
}

// What list found out about one sensor.
struct SensorRow {
    int32_t index = 0;
    const RouteNames* route = nullptr; // null when the route could not be told
    std::string path;
    bool readable = false;
    TarnConfigRecord config{};
    std::string reason; // when not readable
};

// Why the sensor's interface would not open, when the system can say more
// than the status does: this user may not use its pipes.
std::string AccessReason(const SensorRow& row) {
    if (!row.route || row.route->route == TARN_ROUTE_SERVICE) {
        return "";
    }
    const int error = plat::UsbInterfaceAccessError(row.path);
    if (error != EACCES && error != EPERM) {
        return "";
    }
    return "no permission to open its interface (" + plat::SystemErrorText(error) + ")";
}

SensorRow Inspect(const CtlOptions& options, int32_t index) {
    SensorRow row;
    row.index = index;
    TarnDeviceRoute route;
    const int described = Tarn_Get_Device_Route(index, &route);
    if (described != GEN_OK) {
        row.reason = CallFailureText("Tarn_Get_Device_Route", described);
        return row;
    }
    row.route = FindRoute(route.route);
    row.path = route.path;

    CtlOptions one = options;
    one.index = index;
    TarnConnection conn = ConnectionFor(one);
    const int opened = Tarn_Open(&conn);
    if (opened != GEN_OK) {
        const std::string access = AccessReason(row);
        row.reason = access.empty() ? CallFailureText("Tarn_Open", opened) : access;
        return row;
    }
    const int status = Tarn_Get_Config(&conn, &row.config);
    Tarn_Close(&conn);
    if (status != GEN_OK) {
        row.reason = CallFailureText("Tarn_Get_Config", status);
        return row;
    }
    row.readable = true;
    return row;
}

void PrintRow(const SensorRow& row) {
    std::string where = row.route ? row.route->text : "route unknown";
    if (!row.path.empty()) {
        where += " " + Printable(row.path);
    }
    std::string what;
    if (row.readable) {
        const TarnConfigRecord& c = row.config;
        char text[160];
        std::snprintf(text, sizeof text, "%s %s, serial number %u, firmware revision %u",
                      VendorProductText(c.vendorId, c.productId).c_str(),
                      DeviceTypeName(DeviceTypeOf(c.vendorId, c.productId)),
                      static_cast<unsigned>(c.serialNumber), static_cast<unsigned>(c.firmwareRev));
        what = text;
    } else {
        what = "not readable: " + row.reason;
    }
    std::fprintf(CtlOut(), "Sensor %d: %s: %s\n", static_cast<int>(row.index), where.c_str(),
                 what.c_str());
    std::fflush(CtlOut());
}

nlohmann::json RowObject(const SensorRow& row) {
    nlohmann::json object = row.readable ? IdentityObject(row.config) : nlohmann::json::object();
    object["index"] = row.index;
    object["route"] = row.route ? nlohmann::json(row.route->id) : nlohmann::json(nullptr);
    if (row.path.empty()) {
        object["path"] = nullptr;
    } else {
        SetTextField(object, "path", row.path);
    }
    object["readable"] = row.readable;
    object["error"] = row.readable ? nlohmann::json(nullptr) : nlohmann::json(row.reason);
    return object;
}

} // namespace

int RunList(const CtlOptions& options, const std::vector<std::string>&) {
    if (options.comPort != 0 || !options.portPath.empty()) {
        std::fprintf(stderr, "CorvCtl: list shows the sensors the system finds; a serial line "
                             "is named with --com or --port and read with info\n");
        return kExitUsage;
    }
    int32_t count = 0;
    const int status = Tarn_Get_Num_Devices(&count);
    if (status != GEN_OK) {
        ReportCallFailure("Tarn_Get_Num_Devices", status);
        return kExitFailed;
    }
    if (count < 0) {
        std::fprintf(stderr, "CorvCtl: the USB sensor interfaces cannot be listed\n");
        return kExitFailed;
    }
    nlohmann::json sensors = nlohmann::json::array();
    if (count == 0 && !options.json) {
        std::fprintf(CtlOut(), "No sensors found.\n");
    }
    for (int32_t index = 0; index < count; ++index) {
        const SensorRow row = Inspect(options, index);
        if (options.json) {
            sensors.push_back(RowObject(row));
        } else {
            PrintRow(row);
        }
    }
    if (!options.json) {
        return kExitOk;
    }
    nlohmann::json doc = nlohmann::json::object();
    doc["sensors"] = std::move(sensors);
    return PrintJsonDocument(doc) ? kExitOk : kExitFailed;
}
