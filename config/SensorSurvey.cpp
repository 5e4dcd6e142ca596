// Probing every sensor found, side by side, for the sensor listing.
#include "SensorSurvey.h"

#include "AtOnce.h"
#include "IniFileParser.h"
#include "SensorConnection.h"
#include "SensorFiles.h"
#include "StatusText.h"
#include "api/TarnRoute.h"
#include "platform/SystemError.h"
#include "platform/UsbInterfaceKind.h"

#include <cerrno>

namespace {

// Why the sensor's interface would not open, when the system can say more
// than the status does: this user may not use its pipes.
std::string AccessReason(const SurveyRow& row) {
    if (row.route != TARN_ROUTE_USB_HARDWARE && row.route != TARN_ROUTE_USB_EMULATED) {
        return "";
    }
    const int error = plat::UsbInterfaceAccessError(row.path);
    if (error != EACCES && error != EPERM) {
        return "";
    }
    return "no permission to open its interface (" + plat::SystemErrorText(error) + ")";
}

SurveyRow Probe(int32_t index) {
    SurveyRow row;
    row.index = index;
    TarnDeviceRoute route;
    const int described = Tarn_Get_Device_Route(index, &route);
    if (described != GEN_OK) {
        row.reason = CallStatusText("Tarn_Get_Device_Route", described);
        row.failedCall = "Tarn_Get_Device_Route";
        row.failedStatus = described;
        return row;
    }
    row.route = route.route;
    row.path = route.path;

    SensorConnection sensor(row.Choice());
    const SensorStep opened = sensor.Open();
    if (!opened.Ok()) {
        const std::string access = AccessReason(row);
        row.reason = access.empty() ? CallStatusText(opened.call, opened.status) : access;
        row.failedCall = opened.call;
        row.failedStatus = opened.status;
        return row;
    }
    const SensorStep got = sensor.GetConfig(&row.config);
    if (!got.Ok()) {
        row.reason = CallStatusText(got.call, got.status);
        row.failedCall = got.call;
        row.failedStatus = got.status;
        return row;
    }
    row.readable = true;
    SensorFileData file;
    const SensorStep read = ReadSettingsDocument(sensor.Record(), &file);
    if (!read.Ok()) {
        row.settingsReason = read.call ? CallStatusText(read.call, read.status) : read.text;
        return row;
    }
    const IniFileParser settings(file.Text(), static_cast<int>(file.size));
    row.settingsRead = true;
    row.settingsSerial = settings.m_Device_Serial_Number;
    return row;
}

} // namespace

int64_t SurveyRow::Serial() const {
    if (!readable) {
        return -1;
    }
    return settingsRead ? settingsSerial : static_cast<int64_t>(config.serialNumber);
}

SensorChoice SurveyRow::Choice() const {
    SensorChoice choice;
    choice.index = index;
    choice.path = path;
    return choice;
}

std::vector<SurveyRow> SurveySensors(SurveyFailure* failure) {
    SurveyFailure none;
    SurveyFailure& why = failure ? *failure : none;
    why = SurveyFailure();
    int32_t count = 0;
    const int status = Tarn_Get_Num_Devices(&count);
    if (status != GEN_OK) {
        why.status = status;
        why.text = CallStatusText("Tarn_Get_Num_Devices", status);
        return {};
    }
    if (count < 0) {
        why.status = -1;
        why.text = "the USB sensor interfaces cannot be listed";
        return {};
    }
    std::vector<SurveyRow> rows(static_cast<std::size_t>(count));
    RunAtOnce(rows.size(), kSensorsAtOnce,
              [&rows](std::size_t i) { rows[i] = Probe(static_cast<int32_t>(i)); });
    return rows;
}

std::vector<SurveyRow> SurveySensors() {
    return SurveySensors(nullptr);
}
