// Which sensor an operation opens: by its index among the sensors found, by
// its interface or pipe path, or a serial line. Every open looks anew.
#pragma once

#include "api/TarnAPI.h"

#include <cstdint>
#include <string>

struct SensorChoice {
    // With an empty path (and no serial line): the sensor at this index.
    int32_t index = 0;
    // The sensor whose interface or pipe path, exactly as the sensor listing
    // shows it, is path. Looked up at each open: indexes move when sensors
    // come and go, paths do not.
    std::string path;

    // A serial line instead, when baudRate is not 0: the terminal at
    // portPath, or COM port comPort when portPath is empty; framed for the
    // length-prefixed framing instead of XModem.
    std::string portPath;
    int32_t comPort = 0;
    uint32_t baudRate = 0;
    bool framed = false;

    bool Serial() const { return baudRate != 0; }
};

// The record an open of choice starts from: zero-filled, with the index or
// the serial line set.
TarnConnection ConnectionRecordFor(const SensorChoice& choice);

// Opens the chosen sensor on conn (set up by ConnectionRecordFor): Tarn_Open,
// Tarn_Open_Path or Tarn_Open_Serial_Path. The status as those give it; for
// a serial line by path, *systemError (when given) is the reason the line
// would not open (0 when there is none).
int OpenChosenSensor(const SensorChoice& choice, TarnConnection* conn, int* systemError = nullptr);
