// One open sensor connection for the length of a CorvCtl command, and the
// resolution of the command line's selection to the one sensor it opens.
#pragma once

#include "CtlOptions.h"

#include <string>

// Resolves a selection of one sensor into options->sensor: --serial-number
// by a survey of the sensors (none: exit 3; two: exit 1, both paths named),
// the others as they are. kExitOk, or the exit code after reporting.
int ResolveSensor(CtlOptions* options);

class CtlSession {
public:
    // Opens options.sensor (see ResolveSensor).
    explicit CtlSession(const CtlOptions& options);
    // Closes the connection if it was opened.
    ~CtlSession();
    CtlSession(const CtlSession&) = delete;
    CtlSession& operator=(const CtlSession&) = delete;

    // Opens the chosen sensor; on failure the failure is reported (no sensor
    // found or matching: exit 3) and false returned.
    bool Open();
    // Like Open, reporting nothing: the open's status (for waits).
    int TryOpen();
    void Close();

    // True when status is 0; otherwise reports the call and status ("what:
    // why (call: NAME, n)"), false.
    bool Check(const char* call, int status);
    bool Check(const char* call, int status, const std::string& what);

    TarnConnection* Conn() { return &m_Conn; }
    const SensorChoice& Choice() const { return m_Choice; }

private:
    CtlOptions m_Options;
    SensorChoice m_Choice;
    TarnConnection m_Conn;
    int m_SystemError = 0;
    bool m_Open = false;
};

// Reports a failed open of the chosen sensor as the selection names it;
// returns the exit code (3 when there is no such sensor).
int ReportOpenFailure(const CtlOptions& options, int status, int systemError);
