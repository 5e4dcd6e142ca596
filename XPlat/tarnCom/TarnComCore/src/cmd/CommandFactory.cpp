// Opcode -> class, generated from the one class list; a duplicate opcode is a
// compile error (duplicate case label).
#include "cmd/CommandFactory.h"

#include "cmd/Commands.h"

ICmd* CreateCommand(int opcode) {
    switch (opcode) {
#define CORV_COMMAND(C)                                                                            \
    case C::kPreset.opcode:                                                                        \
        return new C;
#include "cmd/CommandList.h"
#undef CORV_COMMAND
    default:
        return nullptr;
    }
}

const char* CommandClassName(int opcode) {
    switch (opcode) {
#define CORV_COMMAND(C)                                                                            \
    case C::kPreset.opcode:                                                                        \
        return #C;
#include "cmd/CommandList.h"
#undef CORV_COMMAND
    default:
        return nullptr;
    }
}
