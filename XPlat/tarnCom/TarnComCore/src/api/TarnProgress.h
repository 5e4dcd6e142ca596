// Progress of the byte transfers below the device API, for a front end that
// shows a person how a long transfer goes. The command functions themselves
// are unchanged: the transports report to a hook that the front end sets.
//
// Reports come per 64 KiB chunk on USB, the device service and the
// length-framed serial line, per XModem block on the XModem line, and once
// more when a packet is complete. Only packet data is reported, not the
// control blocks or framing bytes around it.
#pragma once

#include <cstdint>

enum class TarnTransferDirection {
    Sending,   // the request packet, host to sensor
    Receiving, // the reply packet, sensor to host
};

// done and total count bytes of the packet being moved; total is 0 while the
// link does not know it yet. Called on the thread that runs the exchange,
// inside the command function: the hook must not call the device API.
using TarnProgressHook = void (*)(void* context, TarnTransferDirection direction, uint32_t done,
                                  uint32_t total);

// Sets the process-wide hook, or removes it (null). Set it before the
// connection is used, not while another thread runs an exchange.
void Tarn_Set_Progress_Hook(TarnProgressHook hook, void* context);
