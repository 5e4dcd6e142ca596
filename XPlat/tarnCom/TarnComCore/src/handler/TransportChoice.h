// Which transport serves a connection record, what it is given to open, and
// opening it: the device handler decides, the transport opens.
#pragma once

#include <memory>

#include "api/TarnAPI.h"

class ITransport;
class TarnDeviceHandler;
class UsbSensorList;
struct DeviceEntry;

// The serial transport a serial record's first handle slot chooses, not yet
// opened (see below); null for a slot of no known variant.
std::unique_ptr<ITransport> CreateSerialTransport(TarnConnection* conn);

// Creates the transport for the record and its described sensor and opens it.
//
// Serial records (baud rate neither 0 nor 255) choose by the first handle
// slot: 0 gives TransportRS232, TARN_SERIAL_VARIANT_NX gives
// TransportRS232_NX and clears the slot; the entry is not read.
//
// Other records choose by the entry's kind, once the sensors at the entry's
// host are counted (TarnDeviceHandler::CountDevices, USB through usb):
// - USB: kOpenNoSuchSensor when the count fails or the entry's index is not
//   within it, kOpenNoSensors when it is 0; else a TransportUSB on the
//   interface at that index in usb.
// - service: kOpenNoSensors when the count is 0 (a failed count is 0),
//   kOpenNoSuchSensor when the index is not below it; else a TransportSE on
//   the entry's sensor pipe at the entry's host.
//
// kOpenOk with the opened transport in *transport. Otherwise *transport stays
// empty and the result is that of the check or of the transport's Open, or
// GEN_ERROR_DEVICE_NOT_READY when no transport class fits the record.
int OpenTransportFor(TarnConnection* conn, TarnDeviceHandler& handler, const DeviceEntry& entry,
                     UsbSensorList* usb, std::unique_ptr<ITransport>* transport);
