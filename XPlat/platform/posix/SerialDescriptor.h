// POSIX extra of the serial port: a port over a descriptor that the caller
// opened itself (a pseudo-terminal side, one end of a socket pair).
#pragma once

#include "platform/SerialPort.h"

namespace plat {

// Takes over fd, switched to non-blocking; the port closes it. Not
// exclusive: the port never touches the terminal's exclusive flag.
SerialPort* AdoptSerialDescriptor(int fd);

} // namespace plat
