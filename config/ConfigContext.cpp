// The configuration context: construction, status reports and the query's
// identification and settings steps.
#include "ConfigContext.h"

#include "IniFileParser.h"
#include "SensorConnection.h"
#include "StatusText.h"
#include "TextUtil.h"
#include "WorkFolder.h"

#include <algorithm>

namespace {

const char kSettingsPath[] = "A:/config/FWIni.xml";

} // namespace

ConfigContext::ConfigContext() {
    std::memset(&m_Config, 0, sizeof m_Config);
    m_Work_Folder = Widen(CurrentWorkFolder());
}

void ConfigContext::SetMessage(const std::string& narrow) {
    m_Message = Widen(narrow);
}

int ConfigContext::ReportStatus(int code, const char* callName) {
    SetMessage(ContextStatusSentence(code, callName));
    return code;
}

std::string ConfigContext::PolicyCopyPath() const {
    return Format("%s/Unit_%d_Policy.xml", Narrow(m_Work_Folder).c_str(), m_Config.m_Serial_Number);
}

std::string ConfigContext::SettingsTempPath() const {
    return Narrow(m_Work_Folder) + "/FWIni.xml";
}

int ConfigContext::Identify() {
    SensorConnection sensor;
    int rc = sensor.Open();
    if (rc != GEN_OK) {
        return ReportStatus(rc, "Tarn_Open");
    }
    TarnConfigRecord record{};
    rc = Tarn_Get_Config(sensor.Record(), &record);
    if (rc != GEN_OK) {
        sensor.Close();
        return ReportStatus(rc, "Tarn_Get_Config");
    }
    m_Config.m_Serial_Number = record.serialNumber;
    m_Config.m_Firmware_Rev = record.firmwareRev;
    m_Config.m_Device_Type = DeviceTypeOf(record.vendorId, record.productId);
    sensor.Close();
    if (m_Config.m_Device_Type == DEVICE_UNKNOWN) {
        SetMessage("The connected device is not supported in this tool.");
        return -1;
    }
    return 0;
}

int ConfigContext::ReadSettings() {
    SensorConnection sensor;
    int rc = sensor.Open();
    if (rc != GEN_OK) {
        return ReportStatus(rc, "Tarn_Open");
    }
    ReadBuffer buffer = NewReadBuffer();
    if (!buffer) {
        sensor.Close();
        SetMessage("Error reading in XML data from FWIni.xml file on sensor!");
        return -1;
    }
    TarnFileAttributes attrs{};
    rc = Tarn_File_Read(sensor.Record(), kSettingsPath, SensorNameLength(kSettingsPath),
                        buffer.get(), &attrs);
    sensor.Close();
    if (rc != GEN_OK) {
        return ReportStatus(rc, "Tarn_File_Read");
    }
    const uint32_t length = std::min(attrs.size, TARN_FILE_READ_DEFAULT_CAPACITY);
    IniFileParser settings(reinterpret_cast<const char*>(buffer.get()), static_cast<int>(length));
    m_Config.m_Serial_Number = settings.m_Device_Serial_Number;
    m_Config.m_Baud_Code = settings.m_Baud_Rate;
    CopyText(m_Config.m_Board_Rev, sizeof m_Config.m_Board_Rev, settings.m_OEM_PartNumber);
    return 0;
}
