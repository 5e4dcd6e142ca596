// The serial port of TransportRS232_NX: a SerialCom opened by COM port
// number, with the shorter write time-out that framing uses.
#pragma once

#include <cstdint>

#include "transport/serial/SerialCom.h"

class STranRS232 {
public:
    STranRS232();
    // Does not close the port (its owner does).
    virtual ~STranRS232() = default;

    // "COM%d" with comPort; OpenPort, ConfigureCOMPort(baudRate),
    // SetTimeouts(100). True when all three succeed.
    bool Open(int32_t comPort, uint32_t baudRate);
    // The same for the terminal at devicePath.
    bool OpenPath(const char* devicePath, uint32_t baudRate);

    SerialCom& Port() { return m_Port; }
    const char* PortName() const { return m_PortName; }

private:
    SerialCom m_Port;
    char m_PortName[255];
};
