// A trace of every command exchange, for a front end that shows a person
// what went over the link (a field problem read from a log). Without a hook
// set, an exchange costs one relaxed load more than without this.
#pragma once

#include <cstdint>

struct TarnExchangeTrace {
    int opcode;             // of the request
    const char* className;  // the request's command class; null when unknown
    const uint8_t* request; // the packed request packet; null when packing failed
    uint32_t requestLength;
    bool replied;         // a reply packet arrived whole
    int replyOpcode;      // of the reply packet, when replied
    int status;           // the reply header's status, when it parsed
    bool parsed;          // the reply became a command object
    const uint8_t* reply; // the reply packet, when replied
    uint32_t replyLength;
    uint32_t elapsedMs; // from before the send to the parsed reply
};

// Called on the thread that ran the exchange, after it (whatever its
// outcome), with pointers valid only during the call. The hook must not call
// the device API.
using TarnTraceHook = void (*)(void* context, const TarnExchangeTrace& trace);

// Sets the process-wide hook, or removes it (null). Set it before the
// connections are used.
void Tarn_Set_Trace_Hook(TarnTraceHook hook, void* context);
