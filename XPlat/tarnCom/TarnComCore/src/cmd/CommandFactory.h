// The command factory: a new command object for an opcode of the catalogue,
// with its class presets. Used for every request (device API) and for every
// reply (built from the opcode the sensor sent).
#pragma once

#include "cmd/ICmd.h"

// A new object owned by the caller (destroy with delete), or null when the
// opcode is not a command or memory runs out.
ICmd* CreateCommand(int opcode);

// The class name for an opcode ("Atomic_Get_Config"), or null when the opcode
// is not a command.
const char* CommandClassName(int opcode);
