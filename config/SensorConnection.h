// One sensor connection for the length of one operation: opened on sensor 0
// with a zero-filled record, closed on every path once it was opened.
#pragma once

#include "api/TarnAPI.h"
#include "platform/ZeroedPages.h"

#include <cstring>
#include <memory>

class SensorConnection {
public:
    SensorConnection() { std::memset(&m_Record, 0, sizeof m_Record); }
    ~SensorConnection() { Close(); }
    SensorConnection(const SensorConnection&) = delete;
    SensorConnection& operator=(const SensorConnection&) = delete;

    int Open() {
        const int rc = Tarn_Open(&m_Record);
        m_Open = rc == GEN_OK;
        return rc;
    }
    // Tarn_Close's result; 0 when the connection was not open.
    int Close() {
        if (!m_Open) {
            return GEN_OK;
        }
        m_Open = false;
        return Tarn_Close(&m_Record);
    }
    TarnConnection* Record() { return &m_Record; }

private:
    TarnConnection m_Record;
    bool m_Open = false;
};

// The buffer one sensor file is read into, zeros until written; null when it
// cannot be had. Its pages are the system's fresh ones, so only the part a
// file fills costs anything.
struct ReadBufferRelease {
    void operator()(unsigned char* base) const {
        plat::ReleaseZeroedPages(base, TARN_FILE_READ_DEFAULT_CAPACITY);
    }
};
using ReadBuffer = std::unique_ptr<unsigned char[], ReadBufferRelease>;

inline ReadBuffer NewReadBuffer() {
    return ReadBuffer(plat::MapZeroedPages(TARN_FILE_READ_DEFAULT_CAPACITY));
}

// Sensor paths go to the device API with their terminating zero counted.
inline int SensorNameLength(const char* name) {
    return static_cast<int>(std::strlen(name)) + 1;
}
