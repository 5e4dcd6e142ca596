// The sensors the system reaches, each probed for its identity: what a
// listing of the attached sensors shows and a choice by serial number or
// path is made from. Every sensor is probed at the same time, so a silent
// one costs one transport budget however many there are.
#pragma once

#include "SensorChoice.h"
#include "api/TarnAPI.h"

#include <cstdint>
#include <string>
#include <vector>

// At most this many sensors are probed (or worked on) at the same time.
constexpr std::size_t kSensorsAtOnce = 16;

struct SurveyRow {
    int32_t index = 0;
    int32_t route = 0;     // TARN_ROUTE_...; 0 when it could not be told
    std::string path;      // interface or pipe path; empty when it could not be told
    bool readable = false; // the configuration record was read
    TarnConfigRecord config{};
    // The settings document's serial number (as the configuration query
    // reads it), when the document could be read.
    bool settingsRead = false;
    int32_t settingsSerial = 0;
    std::string reason;               // not readable: why
    const char* failedCall = nullptr; // not readable: the device call that failed, if one did
    int failedStatus = 0;             // and its status
    std::string settingsReason;       // readable, settings not read: why

    // The serial number the sensor goes by: the settings document's, else the
    // configuration record's; -1 when the sensor is not readable.
    int64_t Serial() const;
    // A choice that opens this sensor again by its path (by index when the
    // path could not be told).
    SensorChoice Choice() const;
};

// Why the sensors could not be counted: the status of the count
// (Tarn_Get_Num_Devices), or -1 when the USB interfaces cannot be listed.
struct SurveyFailure {
    int status = 0;
    std::string text; // empty when the count succeeded
};

// Every sensor found, in index order; empty when there is none or they
// cannot be counted (then *failure, when given, says why).
std::vector<SurveyRow> SurveySensors(SurveyFailure* failure);
std::vector<SurveyRow> SurveySensors();
