// Opening and closing the sensor connection of one CorvCtl command.
#include "CtlSession.h"

#include "CtlCommands.h"

CtlSession::CtlSession(const CtlOptions& options) : m_Conn(ConnectionFor(options)) {}

CtlSession::~CtlSession() {
    if (m_Open) {
        Tarn_Close(&m_Conn);
    }
}

bool CtlSession::Open() {
    m_Open = Check("Tarn_Open", Tarn_Open(&m_Conn));
    return m_Open;
}

bool CtlSession::Check(const char* call, int status) {
    if (status == GEN_OK) {
        return true;
    }
    ReportCallFailure(call, status);
    return false;
}
