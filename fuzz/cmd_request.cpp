// Sensor side: received request bytes -> command for the opcode at offset 2 -> UnpackRequest.
#include "CmdFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzCommandPacket(data, size, CmdSide::Request);
}
