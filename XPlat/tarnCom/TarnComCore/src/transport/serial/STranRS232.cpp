// The serial port of TransportRS232_NX, opened by COM port number.
#include "transport/serial/STranRS232.h"

#include <cstdio>

namespace {
constexpr uint32_t kFramedWriteConstant = 100;
}

STranRS232::STranRS232() {
    m_PortName[0] = '\0';
}

bool STranRS232::Open(int32_t comPort, uint32_t baudRate) {
    std::snprintf(m_PortName, sizeof m_PortName, "COM%d", int(comPort));
    // SetTimeouts must come last: ConfigureCOMPort ends by setting its own write constant of 130,
    // which this replaces with 100.
    return m_Port.OpenPort(m_PortName) && m_Port.ConfigureCOMPort(baudRate) &&
           m_Port.SetTimeouts(kFramedWriteConstant);
}

bool STranRS232::OpenPath(const char* devicePath, uint32_t baudRate) {
    // This copy serves PortName and is cut at 254 characters; the port is opened with the full
    // path.
    std::snprintf(m_PortName, sizeof m_PortName, "%s", devicePath ? devicePath : "");
    return m_Port.OpenPortPath(devicePath) && m_Port.ConfigureCOMPort(baudRate) &&
           m_Port.SetTimeouts(kFramedWriteConstant);
}
