// How CorvCtl reports a failure: one line on the message stream that says
// what failed, why in plain words, and the device call's status name and
// number for support; the exit code that goes with it; and with --json the
// same failure as a JSON document on the results stream.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

// Exit codes of the program.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;   // a device call or a local file failed
constexpr int kExitUsage = 2;    // the command line was not understood
constexpr int kExitNoSensor = 3; // no sensor found, or none matches the selection
constexpr int kExitTimeout = 4;  // the sensor did not answer in time

// The first failure of this thread's run.
struct CtlFailure {
    bool set = false;
    std::string message; // the line without "CorvCtl: "
    bool hasStatus = false;
    int status = 0;
    int exit = kExitFailed;
};

// Prints "CorvCtl: <message>" to the message stream and records it as this
// thread's failure unless one is recorded already. Returns exit.
int ReportFailure(int exit, const std::string& message);
int ReportFailure(int exit, const std::string& message, int status);

// Records the failure as ReportFailure does without printing it (its caller
// prints it in a form of its own). Returns exit.
int RecordFailure(int exit, const std::string& message);

// "<what>: <why> (<call>: <NAME>, <code>)", what left out when empty.
std::string DeviceFailureText(const std::string& what, const char* call, int status);

// 4 for a sensor that did not answer in time, else 1.
int ExitForStatus(int status);

// Reports a failed device call; returns its exit code.
int ReportDeviceFailure(const std::string& what, const char* call, int status);

// A mistake in the command line: the line, then "Try 'CorvCtl --help'.".
// Returns kExitUsage.
int ReportUsage(const std::string& message);

// Time-outs on a serial line are most often a framing or baud mismatch: the
// line says so when this is set.
void SetSerialLineHint(bool serialLine);

// This thread's failure, forgotten here.
CtlFailure TakeFailure();

// {"error": {"message", "status", "status_name", "exit"}}.
nlohmann::json ErrorDocument(const CtlFailure& failure);
