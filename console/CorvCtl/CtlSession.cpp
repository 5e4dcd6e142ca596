// Resolving the selection, and opening and closing the sensor connection of
// one CorvCtl command.
#include "CtlSession.h"

#include "CtlReport.h"
#include "SensorSurvey.h"
#include "platform/DeviceRoot.h"
#include "platform/SerialPort.h"
#include "platform/SystemError.h"

#include <string>
#include <vector>

namespace {

// One line that says what is wrong with the port a user named.
int ReportPortFailure(const std::string& path, int error) {
    // Of the causes named here, only a missing port counts as no sensor; the others give
    // kExitFailed.
    switch (plat::ClassifyPortOpenError(error)) {
    case plat::PortOpenProblem::Busy:
        return ReportFailure(kExitFailed,
                             "serial port " + path + " is busy: another program has it open");
    case plat::PortOpenProblem::Missing:
        return ReportFailure(kExitNoSensor, "serial port " + path + " does not exist");
    case plat::PortOpenProblem::NotATerminal:
        return ReportFailure(kExitFailed, path + " is not a tty, so not a serial port");
    case plat::PortOpenProblem::NoPermission:
        return ReportFailure(kExitFailed,
                             "no permission to open serial port " + path +
                                 ": serial ports belong to the dialout group; add your user to it "
                                 "(sudo usermod -aG dialout $USER) and log in again");
    case plat::PortOpenProblem::Other:
        return ReportFailure(kExitFailed, "cannot open or set up serial port " + path + ": " +
                                              plat::SystemErrorText(error));
    // The open failed but no port problem was classified, so control leaves the switch for the
    // general device-not-ready report.
    case plat::PortOpenProblem::None:
        break;
    }
    return ReportDeviceFailure("", "Tarn_Open", GEN_ERROR_DEVICE_NOT_READY);
}

std::string NoSensorText() {
    return "no sensor found (looked on the USB bus, in " + plat::DeviceRoot() +
           "/usb and for a device service)";
}

} // namespace

// The first check that fits decides: a named serial port is explained by systemError, any status
// but not-found is reported as it stands, and not-found then gets a text for the path, the index
// or neither.
int ReportOpenFailure(const CtlOptions& options, int status, int systemError) {
    const SensorChoice& choice = options.sensor;
    if (choice.Serial() && !choice.portPath.empty()) {
        return ReportPortFailure(choice.portPath, systemError);
    }
    if (status != GEN_ERROR_DEVICE_NOT_FOUND) {
        return ReportDeviceFailure("", "Tarn_Open", status);
    }
    if (!choice.path.empty()) {
        return ReportFailure(
            kExitNoSensor, "no sensor has the path " + choice.path + " (see CorvCtl list)", status);
    }
    int32_t count = 0;
    // With index 2 and one sensor attached the text reads "no sensor at index 2: 1 found"; index
    // 0, a failed count or a count of zero falls through to the general text.
    if (choice.index != 0 && Tarn_Get_Num_Devices(&count) == GEN_OK && count > 0) {
        return ReportFailure(kExitNoSensor,
                             "no sensor at index " + std::to_string(choice.index) + ": " +
                                 std::to_string(count) + " found (see CorvCtl list)",
                             status);
    }
    return ReportFailure(kExitNoSensor, NoSensorText(), status);
}

int ResolveSensor(CtlOptions* options) {
    // Set for every selection, since the serial line hint below reads it; for a serial number the
    // survey's single match replaces it at the end.
    options->sensor = DirectChoice(*options);
    SetSerialLineHint(options->sensor.Serial());
    if (options->selection != CtlSelection::Serial) {
        return kExitOk;
    }
    // Points into rows, which is const and so keeps its elements in place until the function
    // returns.
    std::vector<const SurveyRow*> matches;
    SurveyFailure failure;
    const std::vector<SurveyRow> rows = SurveySensors(&failure);
    if (!failure.text.empty()) {
        return ReportFailure(kExitFailed, failure.text);
    }
    for (const SurveyRow& row : rows) {
        if (row.Serial() == static_cast<int64_t>(options->serialNumber)) {
            matches.push_back(&row);
        }
    }
    const std::string serial = std::to_string(options->serialNumber);
    if (matches.empty()) {
        // Only an empty survey puts the places searched in front of the serial number text.
        return ReportFailure(kExitNoSensor, (rows.empty() ? NoSensorText() + "; " : std::string()) +
                                                "no sensor has serial number " + serial +
                                                " (see CorvCtl list)");
    }
    if (matches.size() > 1) {
        std::string paths;
        for (size_t i = 0; i < matches.size(); ++i) {
            // Two matches read "a and b", three read "a, b and c".
            paths += (i == 0 ? "" : i + 1 == matches.size() ? " and " : ", ") + matches[i]->path;
        }
        return ReportFailure(kExitFailed, std::to_string(matches.size()) +
                                              " sensors have serial number " + serial + ": " +
                                              paths + "; choose one with --path");
    }
    options->sensor = matches[0]->Choice();
    return kExitOk;
}

// Keeps copies, so the caller's options may change afterwards. Nothing is opened yet, and
// options.sensor is taken as it stands, so a serial number must have been resolved before.
CtlSession::CtlSession(const CtlOptions& options)
    : m_Options(options), m_Choice(options.sensor), m_Conn(ConnectionRecordFor(options.sensor)) {}

CtlSession::~CtlSession() {
    Close();
}

int CtlSession::TryOpen() {
    // A repeated attempt first lets go of the earlier connection, then starts from a fresh record
    // instead of what the last attempt left.
    Close();
    m_Conn = ConnectionRecordFor(m_Choice);
    const int status = OpenChosenSensor(m_Choice, &m_Conn, &m_SystemError);
    m_Open = status == GEN_OK;
    return status;
}

void CtlSession::Close() {
    // The flag makes a second call do nothing, so the destructor may follow an explicit Close, and
    // a failed open never reaches Tarn_Close.
    if (m_Open) {
        Tarn_Close(&m_Conn);
        m_Open = false;
    }
}

bool CtlSession::Open() {
    const int status = TryOpen();
    if (status != GEN_OK) {
        ReportOpenFailure(m_Options, status, m_SystemError);
    }
    return m_Open;
}

bool CtlSession::Check(const char* call, int status) {
    return Check(call, status, "");
}

bool CtlSession::Check(const char* call, int status, const std::string& what) {
    if (status == GEN_OK) {
        return true;
    }
    ReportDeviceFailure(what, call, status);
    return false;
}
