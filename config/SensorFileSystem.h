// Sensor file transfer with a narrow message buffer: uploads, the check of a
// generated settings document, and the status report into that buffer (the
// diagnostics archive's tree reports into it too).
#pragma once

#include "SensorChoice.h"
#include "api/TarnAPI.h"

#include <cstddef>
#include <cstdint>
#include <string>

class SensorConnection;
struct SensorStep;

class SensorFileSystem {
public:
    static constexpr size_t kMessageSize = 255;
    // Largest local file one upload carries (one write request).
    static constexpr uint32_t kMaxUploadSize = TARN_MAX_WRITE_SIZE;

    // Uploads and the archive's tree open the chosen sensor.
    explicit SensorFileSystem(const SensorChoice& sensor = SensorChoice());
    SensorFileSystem(const SensorFileSystem&) = delete;
    SensorFileSystem& operator=(const SensorFileSystem&) = delete;

    // Sends the whole local file to sensorPath on the chosen sensor. False with the
    // reason in m_Message. The local file is never changed.
    bool UploadFile(const char* localPath, const char* sensorPath);
    // The same from bytes in memory (a file as it was read from the sensor).
    bool UploadBytes(const std::string& data, const char* sensorPath);

    // True when a generated settings document is fit to upload: its serial
    // number is expectedSerial and its ranged values are in range. False with
    // the reason in m_Message.
    bool CheckSettingsText(const char* text, int length, int expectedSerial);

    // m_Message = the failed device call's sentence with the appended notice.
    void ReportStatus(const char* callName, int code);
    // m_Message for a step on the sensor that failed: the sentence above for
    // a device call, the step's own text otherwise.
    void Report(const SensorStep& step);

    char m_Message[kMessageSize];
    char m_Scratch[256];
    SensorChoice m_Sensor;
    // True once an upload sent its write request: the file on the sensor may
    // have changed even when the upload failed.
    bool m_Write_Sent = false;

    // m_Message = text, cut to the buffer.
    void SetMessage(const std::string& text);

private:
    // Writes data to sensorPath over the open connection and closes it.
    bool WriteAndClose(SensorConnection& sensor, const std::string& data, const char* sensorPath);
};
