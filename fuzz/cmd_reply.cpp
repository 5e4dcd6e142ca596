// Host side: received bytes -> command for the opcode at offset 2 -> UnpackReply.
#include "CmdFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzCommandPacket(data, size, CmdSide::Reply);
}
