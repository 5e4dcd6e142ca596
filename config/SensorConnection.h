// One sensor connection for the length of one operation: opened on the
// chosen sensor (sensor 0 unless told otherwise), closed on every path once it
// was opened. Its calls answer a SensorStep that names the device call when
// it fails.
#pragma once

#include "SensorChoice.h"
#include "api/TarnAPI.h"

#include <cstring>

// Where a step on the sensor stopped: nowhere (Ok), at a device call that
// failed (its API name and status, as the status reports name them), or at a
// failure of ours that carries the text the user is shown.
struct SensorStep {
    int status = GEN_OK;
    const char* call = nullptr;
    const char* text = nullptr;

    bool Ok() const { return !call && !text; }
    static SensorStep Failed(const char* call, int status) { return {status, call, nullptr}; }
    static SensorStep Refused(const char* text) { return {GEN_OK, nullptr, text}; }
    // Ok for GEN_OK, otherwise the call failed with that status.
    static SensorStep Of(const char* call, int status) {
        return status == GEN_OK ? SensorStep() : Failed(call, status);
    }
};

class SensorConnection {
public:
    explicit SensorConnection(const SensorChoice& choice = SensorChoice())
        : m_Choice(choice), m_Record(ConnectionRecordFor(choice)) {}
    ~SensorConnection() { Close(); }
    SensorConnection(const SensorConnection&) = delete;
    SensorConnection& operator=(const SensorConnection&) = delete;

    SensorStep Open() {
        const int rc = OpenChosenSensor(m_Choice, &m_Record);
        m_Open = rc == GEN_OK;
        return SensorStep::Of("Tarn_Open", rc);
    }
    // Ok when the connection was not open.
    SensorStep Close() {
        if (!m_Open) {
            return SensorStep();
        }
        m_Open = false;
        return SensorStep::Of("Tarn_Close", Tarn_Close(&m_Record));
    }
    // The sensor's 128-byte configuration record.
    SensorStep GetConfig(TarnConfigRecord* config) {
        return SensorStep::Of("Tarn_Get_Config", Tarn_Get_Config(&m_Record, config));
    }
    TarnConnection* Record() { return &m_Record; }

private:
    SensorChoice m_Choice;
    TarnConnection m_Record;
    bool m_Open = false;
};

// Sensor paths go to the device API with their terminating zero counted.
inline int SensorNameLength(const char* name) {
    return static_cast<int>(std::strlen(name)) + 1;
}
