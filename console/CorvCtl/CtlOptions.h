// CorvCtl's command line: the options before the command word, kept in one
// table so that new connection options are one row each.
#pragma once

#include "api/TarnAPI.h"

#include <string>
#include <vector>

struct CtlOptions {
    int32_t index = 0; // --index N
    // Serial line (--com N --baud B [--nx]); baud 0 = not serial.
    int32_t comPort = 0;
    uint32_t baudRate = 0;
    bool framed = false; // --nx: length-prefixed framing instead of XModem
    // Serial line by device path (--port PATH --baud B [--nx]) instead of --com.
    std::string portPath;
    bool json = false;  // --json: one JSON document on standard output
    bool quiet = false; // --quiet: no progress display
};

struct CtlOptionSpec {
    const char* name;      // "--index"
    const char* valueName; // "N", or null for a flag
    const char* help;
    // Stores the value; false when it is not acceptable.
    bool (*apply)(CtlOptions& options, const char* value);
};

// The option table, terminated by a row with a null name.
extern const CtlOptionSpec kCtlOptions[];

// Consumes the leading options of argv[1..]; the remaining words (the
// command and its arguments, or --help or --version) go to words. False
// with error set on an unknown option, a missing value or a bad value.
bool ParseCtlOptions(int argc, char** argv, CtlOptions* options, std::vector<std::string>* words,
                     std::string* error);

// A zero-filled connection record set up as the options ask.
TarnConnection ConnectionFor(const CtlOptions& options);
