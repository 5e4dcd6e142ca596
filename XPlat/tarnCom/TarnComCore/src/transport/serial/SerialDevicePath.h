// Serial transports that can open a line named by its device path
// ("/dev/ttyUSB0", a /dev/serial/by-id/ link) instead of a COM port number.
#pragma once

#include "api/TarnAPI.h"

class SerialDevicePath {
public:
    virtual ~SerialDevicePath() = default;

    // Opens and configures the terminal at devicePath at the record's baud
    // rate, as Open does for COMn. 0 on success, 1 on failure.
    virtual int OpenDevice(TarnConnection* conn, const char* devicePath) = 0;

    // The system error code of the failed open or configuration (0 if none).
    virtual int LastSystemError() const = 0;
};
