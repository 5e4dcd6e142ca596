// Opening the sensor a SensorChoice names.
#include "SensorChoice.h"

#include "api/TarnRoute.h"

#include <cstring>

TarnConnection ConnectionRecordFor(const SensorChoice& choice) {
    TarnConnection conn;
    std::memset(&conn, 0, sizeof conn);
    conn.deviceIndex = choice.index;
    if (choice.Serial()) {
        conn.comPort = choice.comPort;
        conn.baudRate = static_cast<int32_t>(choice.baudRate);
        conn.firstHandle = static_cast<int32_t>(choice.framed ? TARN_SERIAL_VARIANT_NX : 0);
    }
    return conn;
}

int OpenChosenSensor(const SensorChoice& choice, TarnConnection* conn, int* systemError) {
    if (systemError) {
        *systemError = 0;
    }
    if (choice.Serial() && !choice.portPath.empty()) {
        return Tarn_Open_Serial_Path(conn, choice.portPath.c_str(), systemError);
    }
    if (!choice.Serial() && !choice.path.empty()) {
        return Tarn_Open_Path(conn, choice.path.c_str());
    }
    return Tarn_Open(conn);
}
