// The command registry: which transports are open, each with the command
// token of its connection, and the three operations that open a transport
// for a connection record, find its token and take it down again.
#pragma once

#include "api/TarnAPI.h"

class ITransport;

// One per open connection. It carries no data: it only lets Tarn_Close tell
// an open connection from a closed one. Owned by Tarn_Close, not the registry.
struct CommandToken {};

// Creates, opens and registers the transport the record calls for, storing it
// in conn->link (which holds the device entry on entry for non-serial
// records). 0 on success; 128 without a device entry; otherwise the
// transport's Open code, or GEN_ERROR_DEVICE_NOT_READY when no transport class
// fits. On failure conn->link is null.
int OpenTransport(TarnConnection* conn, CommandToken* token);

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
