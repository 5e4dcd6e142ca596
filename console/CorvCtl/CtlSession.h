// One open sensor connection for the length of a CorvCtl command.
#pragma once

#include "CtlOptions.h"

#include <string>

class CtlSession {
public:
    explicit CtlSession(const CtlOptions& options);
    // Closes the connection if it was opened.
    ~CtlSession();
    CtlSession(const CtlSession&) = delete;
    CtlSession& operator=(const CtlSession&) = delete;

    // Tarn_Open, or for --port the serial line at that path; on failure the
    // failure is reported and false returned.
    bool Open();

    // True when status is 0; otherwise reports call and status, false.
    bool Check(const char* call, int status);

    TarnConnection* Conn() { return &m_Conn; }

private:
    TarnConnection m_Conn;
    std::string m_PortPath;
    bool m_Open = false;
};
