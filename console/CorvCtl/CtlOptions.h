// CorvCtl's command line: the options before the command word, kept in one
// table so that each option is one row, and the one sensor selection they
// make.
#pragma once

#include "SensorChoice.h"
#include "api/TarnAPI.h"

#include <string>
#include <vector>

// How the sensor (or sensors) a command works on were named.
enum class CtlSelection {
    Default,    // no option: the first sensor found (wait: any sensor)
    Index,      // --index N
    Serial,     // --serial-number N
    Path,       // --path PATH
    SerialLine, // --port PATH or --com N, with --baud B [--nx]
    All,        // --all: every sensor list finds
};

struct CtlOptions {
    CtlSelection selection = CtlSelection::Default;
    int32_t index = 0;         // --index N
    uint32_t serialNumber = 0; // --serial-number N
    std::string path;          // --path PATH
    // Serial line (--com N or --port PATH, --baud B [--nx]); baud 0 = not serial.
    int32_t comPort = 0;
    uint32_t baudRate = 0;
    bool framed = false; // --nx: length-prefixed framing instead of XModem
    std::string portPath;
    bool json = false;    // --json: one JSON document on standard output
    bool quiet = false;   // --quiet: no progress display
    bool verbose = false; // -v, --verbose: each exchange on standard error

    // The sensor a command opens, once the selection has been resolved to
    // one sensor (CtlSession opens it).
    SensorChoice sensor;
};

struct CtlOptionSpec {
    const char* name;      // "--index"
    const char* valueName; // "N", or null for a flag
    const char* help;
    // Stores the value; false with *error set when it is not acceptable.
    bool (*apply)(CtlOptions& options, const char* value, std::string* error);
};

// The option table, terminated by a row with a null name.
extern const CtlOptionSpec kCtlOptions[];

// The baud rates a sensor's serial line supports, as the help names them.
extern const char kBaudRatesText[]; // "2400, 9600, 19200, 38400, 57600, 115200"
bool IsSensorBaudRate(long baud);

// Consumes the leading options of argv[1..] (NAME VALUE and NAME=VALUE
// forms); the remaining words (the command and its arguments, or --help or
// --version) go to words. False with error set on an unknown option, a
// missing or bad value, an option given twice, or more than one selection.
bool ParseCtlOptions(int argc, char** argv, CtlOptions* options, std::vector<std::string>* words,
                     std::string* error);

// The sensor choice of a selection that names one sensor by itself (default,
// index, path, serial line); serial-number and all are resolved by a survey.
SensorChoice DirectChoice(const CtlOptions& options);
