// The configuration context: construction, status reports and the query's
// identification and settings steps.
#include "ConfigContext.h"

#include "IniFileParser.h"
#include "SensorConnection.h"
#include "SensorFiles.h"
#include "StatusText.h"
#include "TextUtil.h"
#include "ToolLocks.h"
#include "WorkFolder.h"

#include <cstring>

// Sets up a context, turns failed sensor steps into a result code plus m_Message, and runs the
// query. Identify and ReadSettings fill m_Config in turn. ReadPolicy comes last because it builds
// its local copy's path from m_Serial_Number and the policy's name from m_Device_Type.
ConfigContext::ConfigContext() {
    // Zeroing by bytes requires SensorConfig to stay plain data, without members such as
    // std::string.
    std::memset(&m_Config, 0, sizeof m_Config);
    m_Work_Folder = Widen(CurrentWorkFolder());
    m_Shared_Work_Folder = m_Work_Folder;
}

std::string ConfigContext::WorkFilesLockName() const {
    if (m_Work_Folder == m_Shared_Work_Folder) {
        return kWorkFilesLockName;
    }
    // The suffix depends only on the folder's text, so contexts given the same folder still share
    // one lock.
    return std::string(kWorkFilesLockName) + "_" + StableHashText(Narrow(m_Work_Folder));
}

void ConfigContext::SetMessage(const std::string& narrow) {
    m_Message = Widen(narrow);
}

int ConfigContext::ReportStatus(int code, const char* callName) {
    SetMessage(ContextStatusSentence(code, callName));
    return code;
}

int ConfigContext::Report(const SensorStep& step) {
    if (step.call) {
        return ReportStatus(step.status, step.call);
    }
    // A step without text clears m_Message, so no earlier failure's text remains.
    SetMessage(step.text ? step.text : "");
    return -1;
}

// Serial number 1234 gives "Unit_1234_Policy.xml"; the serial must not change between writing the
// copy and uploading it.
std::string ConfigContext::PolicyCopyPath() const {
    return Format("%s/Unit_%d_Policy.xml", Narrow(m_Work_Folder).c_str(), m_Config.m_Serial_Number);
}

std::string ConfigContext::SettingsTempPath() const {
    return Narrow(m_Work_Folder) + "/FWIni.xml";
}

int ConfigContext::Identify() {
    SensorConnection sensor(m_Sensor);
    const SensorStep opened = sensor.Open();
    if (!opened.Ok()) {
        return Report(opened);
    }
    TarnConfigRecord record{};
    const SensorStep got = sensor.GetConfig(&record);
    if (!got.Ok()) {
        sensor.Close();
        return Report(got);
    }
    m_Config.m_Serial_Number = record.serialNumber;
    m_Config.m_Firmware_Rev = record.firmwareRev;
    m_Config.m_Device_Type = DeviceTypeOf(record.vendorId, record.productId);
    sensor.Close();
    // The serial number and firmware revision stay filled in even when the device type is rejected
    // here.
    if (m_Config.m_Device_Type == DEVICE_UNKNOWN) {
        SetMessage("The connected device is not supported in this tool.");
        return -1;
    }
    return 0;
}

int ConfigContext::ReadSettings() {
    SensorFileData file;
    const SensorStep read = ReadSettingsDocument(m_Sensor, &file);
    if (!read.Ok()) {
        return Report(read);
    }
    IniFileParser settings(file.Text(), static_cast<int>(file.size));
    // Replaces the serial number Identify took from the device record.
    m_Config.m_Serial_Number = settings.m_Device_Serial_Number;
    m_Config.m_Baud_Code = settings.m_Baud_Rate;
    CopyText(m_Config.m_Board_Rev, sizeof m_Config.m_Board_Rev, settings.m_OEM_PartNumber);
    return 0;
}

int ConfigContext::Query() {
    int rc = Identify();
    if (rc == 0) {
        rc = ReadSettings();
    }
    if (rc == 0) {
        rc = ReadPolicy();
    }
    return rc;
}
