// Which transport class serves a connection record.
#pragma once

#include "api/TarnAPI.h"

class ITransport;
struct DeviceEntry;

// A new transport for the record, not yet opened, or null. Serial records
// (baud rate neither 0 nor 255) choose by the first handle slot: 0 gives
// TransportRS232, TARN_SERIAL_VARIANT_NX gives TransportRS232_NX and clears
// the slot; other values give none. Other records choose by the entry's
// kind: USB gives TransportUSB, service gives TransportSE; a null entry or
// another kind gives none.
ITransport* CreateTransportFor(TarnConnection* conn, const DeviceEntry* entry);
