// One command exchange on an open connection.
#pragma once

#include "api/TarnAPI.h"

#include "transport/ReceiveBuffer.h"

#include <cstdint>

class ICmd;

// Packs the request, sends it through the record's transport and returns the
// reply as a new command object of the reply's own opcode (the caller owns
// it), or null when packing, the exchange, the opcode or the parse failed.
// A reply of the request's own class with a non-zero status that does not
// parse (the sensor's error in the command's own form: header only) comes
// back as an object holding that header alone. The request stays the caller's.
ICmd* Execute(TarnConnection* conn, ICmd* request);
