// Opening and closing the sensor connection of one CorvCtl command.
#include "CtlSession.h"

#include "CtlCommands.h"
#include "api/TarnRoute.h"
#include "platform/SerialPort.h"
#include "platform/SystemError.h"

#include <cstdio>

namespace {

// One line that says what is wrong with the port a user named.
void ReportPortFailure(const std::string& path, int error) {
    const char* p = path.c_str();
    switch (plat::ClassifyPortOpenError(error)) {
    case plat::PortOpenProblem::Busy:
        std::fprintf(stderr, "CorvCtl: serial port %s is busy: another program has it open\n", p);
        return;
    case plat::PortOpenProblem::Missing:
        std::fprintf(stderr, "CorvCtl: serial port %s does not exist\n", p);
        return;
    case plat::PortOpenProblem::NotATerminal:
        std::fprintf(stderr, "CorvCtl: %s is not a tty, so not a serial port\n", p);
        return;
    case plat::PortOpenProblem::NoPermission:
        std::fprintf(stderr,
                     "CorvCtl: no permission to open serial port %s: serial ports belong to the "
                     "dialout group; add your user to it (sudo usermod -aG dialout $USER) and "
                     "log in again\n",
                     p);
        return;
    case plat::PortOpenProblem::Other:
        std::fprintf(stderr, "CorvCtl: cannot open or set up serial port %s: %s\n", p,
                     plat::SystemErrorText(error).c_str());
        return;
    case plat::PortOpenProblem::None:
        break;
    }
    ReportCallFailure("Tarn_Open", GEN_ERROR_DEVICE_NOT_READY);
}

} // namespace

CtlSession::CtlSession(const CtlOptions& options)
    : m_Conn(ConnectionFor(options)), m_PortPath(options.portPath) {}

CtlSession::~CtlSession() {
    if (m_Open) {
        Tarn_Close(&m_Conn);
    }
}

bool CtlSession::Open() {
    if (m_PortPath.empty()) {
        m_Open = Check("Tarn_Open", Tarn_Open(&m_Conn));
        return m_Open;
    }
    int error = 0;
    m_Open = Tarn_Open_Serial_Path(&m_Conn, m_PortPath.c_str(), &error) == GEN_OK;
    if (!m_Open) {
        ReportPortFailure(m_PortPath, error);
    }
    return m_Open;
}

bool CtlSession::Check(const char* call, int status) {
    if (status == GEN_OK) {
        return true;
    }
    ReportCallFailure(call, status);
    return false;
}
