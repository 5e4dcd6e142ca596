// CorvCtl list: every sensor the system reaches, probed side by side and
// printed one row each in index order, with its route, its interface or
// pipe path and its identity, or the reason it cannot be read.
#include "CtlCommands.h"

#include "CtlJson.h"
#include "CtlOutput.h"
#include "SensorConfig.h"
#include "SensorSurvey.h"
#include "api/TarnRoute.h"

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

// The configuration record's serial number where the sensor goes by another
// one (its settings document's), or why the settings could not be read.
std::string RecordSerialNote(const SurveyRow& row) {
    const uint16_t record = row.config.serialNumber;
    if (!row.settingsRead) {
        return " (from the configuration record; settings not readable: " + row.settingsReason +
               ")";
    }
    return row.settingsSerial == record ? std::string()
                                        : " (configuration record: " + std::to_string(record) + ")";
}

void PrintRow(const SurveyRow& row) {
    const RouteNames* route = FindRoute(row.route);
    std::string where = route ? route->text : "route unknown";
    if (!row.path.empty()) {
        where += " " + Printable(row.path);
    }
    std::string what;
    if (row.readable) {
        const TarnConfigRecord& c = row.config;
        char text[200];
        std::snprintf(text, sizeof text, "%s %s, serial number %lld%s, firmware revision %u",
                      VendorProductText(c.vendorId, c.productId).c_str(),
                      DeviceTypeName(DeviceTypeOf(c.vendorId, c.productId)),
                      static_cast<long long>(row.Serial()), RecordSerialNote(row).c_str(),
                      static_cast<unsigned>(c.firmwareRev));
        what = text;
    } else {
        what = "not readable: " + row.reason;
    }
    std::fprintf(CtlOut(), "Sensor %d: %s: %s\n", static_cast<int>(row.index), where.c_str(),
                 what.c_str());
    std::fflush(CtlOut());
}

nlohmann::json RowObject(const SurveyRow& row) {
    const RouteNames* route = FindRoute(row.route);
    nlohmann::json object = row.readable ? IdentityObject(row.config) : nlohmann::json::object();
    object["index"] = row.index;
    object["route"] = route ? nlohmann::json(route->id) : nlohmann::json(nullptr);
    if (row.path.empty()) {
        object["path"] = nullptr;
    } else {
        SetTextField(object, "path", row.path);
    }
    if (row.readable) {
        object["record_serial_number"] = object["serial_number"];
        object["serial_number"] = row.Serial();
        object["settings_readable"] = row.settingsRead;
    }
    object["readable"] = row.readable;
    object["error"] = row.readable ? nlohmann::json(nullptr) : nlohmann::json(row.reason);
    return object;
}

} // namespace

int RunList(const CtlOptions& options, const std::vector<std::string>&) {
    if (options.selection == CtlSelection::SerialLine) {
        return ReportUsage("list shows the sensors the system finds; a serial line is named "
                           "with --com or --port and read with info");
    }
    SurveyFailure failure;
    const std::vector<SurveyRow> rows = SurveySensors(&failure);
    if (!failure.text.empty()) {
        return failure.status > 0 ? ReportFailure(kExitFailed, failure.text, failure.status)
                                  : ReportFailure(kExitFailed, failure.text);
    }
    if (!options.json) {
        if (rows.empty()) {
            std::fprintf(CtlOut(), "No sensors found.\n");
        }
        for (const SurveyRow& row : rows) {
            PrintRow(row);
        }
        return kExitOk;
    }
    nlohmann::json sensors = nlohmann::json::array();
    for (const SurveyRow& row : rows) {
        sensors.push_back(RowObject(row));
    }
    nlohmann::json doc = nlohmann::json::object();
    doc["sensors"] = std::move(sensors);
    return PrintJsonDocument(doc) ? kExitOk : kExitFailed;
}
