// The command registry: which transports are open, each with the command
// token of its connection, and the three operations that open a transport
// for a connection record, find its token and take it down again.
#pragma once

#include "api/TarnAPI.h"

class ITransport;
class TarnDeviceHandler;
class UsbSensorList;
struct DeviceEntry;

// One per open connection. It carries no data: it only lets Tarn_Close tell
// an open connection from a closed one. Owned by Tarn_Close, not the registry.
struct CommandToken {};

// Opens the transport the record and its described sensor call for
// (OpenTransportFor) and registers it with token, storing it in conn->link.
// 0 on success; otherwise OpenTransportFor's result, and conn->link is null.
int OpenTransport(TarnConnection* conn, TarnDeviceHandler& handler, const DeviceEntry& entry,
                  UsbSensorList* usb, CommandToken* token);

// OpenTransport with a new token: GEN_OK, or GEN_ERROR_DEVICE_NOT_READY
// whatever the transport's own code was (as the device API reports it).
int OpenWithNewToken(TarnConnection* conn, TarnDeviceHandler& handler, const DeviceEntry& entry,
                     UsbSensorList* usb);

// Registers a transport that its caller has already opened for the record
// (a serial line opened by device path) and stores it in conn->link. The
// registry takes both the transport and the token.
void RegisterOpenTransport(TarnConnection* conn, ITransport* transport, CommandToken* token);

// The token registered for conn->link, or a new unregistered one (creating the
// command lock if it does not exist). Never null; the caller owns a new one.
CommandToken* LookupToken(TarnConnection* conn);

// Closes, destroys and unregisters the record's transport when it is
// registered; clears conn->link either way.
void Unregister(TarnConnection* conn);

// The record's transport if it is open (registered), else null.
ITransport* RegisteredTransport(const TarnConnection* conn);
