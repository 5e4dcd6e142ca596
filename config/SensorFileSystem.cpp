// Uploads of local files, the status report with its notice, and the check
// of a generated settings document before it goes to the sensor.
#include "SensorFileSystem.h"

#include "SensorConnection.h"
#include "SensorFiles.h"
#include "StatusText.h"
#include "TextUtil.h"
#include "platform/Files.h"

#include <cstdio>
#include <cwchar>

SensorFileSystem::SensorFileSystem(const SensorChoice& sensor) : m_Sensor(sensor) {
    m_Message[0] = '\0';
    m_Scratch[0] = '\0';
}

void SensorFileSystem::SetMessage(const std::string& text) {
    CopyText(m_Scratch, sizeof m_Scratch, text.c_str());
    CopyText(m_Message, sizeof m_Message, m_Scratch);
}

void SensorFileSystem::ReportStatus(const char* callName, int code) {
    SetMessage(FileSystemStatusSentence(code, callName));
}

void SensorFileSystem::Report(const SensorStep& step) {
    if (step.call) {
        ReportStatus(step.call, step.status);
    } else {
        SetMessage(step.text ? step.text : "");
    }
}

bool SensorFileSystem::UploadFile(const char* localPath, const char* sensorPath) {
    m_Message[0] = '\0';
    SensorConnection sensor(m_Sensor);
    const SensorStep opened = sensor.Open();
    if (!opened.Ok()) {
        Report(opened);
        return false;
    }
    std::string data;
    switch (plat::ReadFile(localPath, data, {kMaxUploadSize})) {
    case plat::ReadResult::Ok:
        break;
    case plat::ReadResult::TooLarge:
        // One write request carries at most this much; nothing is sent.
        SetMessage(
            Format("File too large to upload: %s (more than %u bytes)", localPath, kMaxUploadSize));
        return false;
    case plat::ReadResult::OpenFailed:
    case plat::ReadResult::ReadFailed:
        SetMessage(Format("Error opening file: %s", localPath));
        return false;
    }
    return WriteAndClose(sensor, data, sensorPath);
}

bool SensorFileSystem::UploadBytes(const std::string& data, const char* sensorPath) {
    m_Message[0] = '\0';
    if (data.size() > kMaxUploadSize) {
        SetMessage(Format("File too large to upload: %s (more than %u bytes)", sensorPath,
                          kMaxUploadSize));
        return false;
    }
    SensorConnection sensor(m_Sensor);
    const SensorStep opened = sensor.Open();
    if (!opened.Ok()) {
        Report(opened);
        return false;
    }
    return WriteAndClose(sensor, data, sensorPath);
}

bool SensorFileSystem::WriteAndClose(SensorConnection& sensor, const std::string& data,
                                     const char* sensorPath) {
    TarnFileAttributes attrs{};
    attrs.size = static_cast<uint32_t>(data.size());
    attrs.kind = TARN_ENTRY_FILE;
    m_Write_Sent = true;
    const int rc = Tarn_File_Write(sensor.Record(), sensorPath, SensorNameLength(sensorPath),
                                   reinterpret_cast<const unsigned char*>(data.data()), attrs);
    if (rc != GEN_OK) {
        ReportStatus("Tarn_File_Write", rc);
        return false;
    }
    const SensorStep closed = sensor.Close();
    if (!closed.Ok()) {
        Report(closed);
        return false;
    }
    return true;
}

namespace {

// The value of the element as the sensor's reader finds it: the text between
// the first start tag that lies before the first end tag of that name; 0 when
// there is none.
int ElementValue(const std::wstring& text, const wchar_t* name) {
    const std::wstring start = std::wstring(L"<") + name + L">";
    const std::wstring end = std::wstring(L"</") + name + L">";
    const size_t e = text.find(end);
    const size_t s = text.find(start);
    if (e == std::wstring::npos || s == std::wstring::npos || s >= e) {
        return 0;
    }
    const std::wstring value = text.substr(s + start.size(), e - s - start.size());
    return TextToInt(value.c_str());
}

} // namespace

bool SensorFileSystem::CheckSettingsText(const char* text, int length, int expectedSerial) {
    m_Message[0] = '\0';
    const std::wstring wide =
        Widen(std::string(text, length > 0 ? static_cast<size_t>(length) : 0));

    const int serial = ElementValue(wide, L"Device_Serial_Number");
    if (serial != expectedSerial) {
        SetMessage(Format("Invalid Device Serial Number value: %d (Should be: %d)", serial,
                          expectedSerial));
        return false;
    }
    struct Range {
        const wchar_t* element;
        const char* message;
        int low, high;
    };
    const Range ranges[] = {
        {L"Hardware_Rev", "Invalid Hardware Rev value: %d", 0, 65535},
        {L"Boresight_X", "Invalid Boresight-X value: %d", 200, 500},
        {L"Boresight_Y", "Invalid Boresight-Y value: %d", 200, 500},
        {L"DPI", "Invalid DPI value: %d", 200, 700},
        {L"Override_Trigger", "Invalid Override Trigger value: %d", 0, 5},
        {L"Override_Heartbeat", "Invalid Override Heartbeat value: %d", 0, 5},
        {L"PD_Level", "Invalid PD Level value: %d", 0, 5},
        {L"Policy_Key", "Invalid Policy Key value: %d", 0, 5},
    };
    for (const Range& r : ranges) {
        const int value = ElementValue(wide, r.element);
        if (value < r.low || value > r.high) {
            char message[128];
            std::snprintf(message, sizeof message, r.message, value);
            SetMessage(message);
            return false;
        }
    }
    return true;
}
