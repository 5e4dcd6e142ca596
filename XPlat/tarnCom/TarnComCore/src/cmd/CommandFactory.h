// The command factory: a new command object for an opcode of the catalogue,
// with its class presets. Used for every request (device API) and for every
// reply (built from the opcode the sensor sent).
#pragma once

#include <memory>

#include "cmd/ICmd.h"

// A new object owned by the caller (destroy with delete), or null when the
// opcode is not a command or memory runs out.
ICmd* CreateCommand(int opcode);

// The class name for an opcode ("Atomic_Get_Config"), or null when the opcode
// is not a command.
const char* CommandClassName(int opcode);

// A new request of class C, made by the factory from C's own preset (so the
// opcode is written in one place, the class), or null when memory runs out.
template <class C> std::unique_ptr<C> CreateCommandOf() {
    ICmd* cmd = CreateCommand(static_cast<int>(C::kPreset.opcode));
    C* typed = dynamic_cast<C*>(cmd);
    if (typed == nullptr) {
        delete cmd;
        return nullptr;
    }
    return std::unique_ptr<C>(typed);
}
