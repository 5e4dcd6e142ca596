// What the two serial transports share: the object that holds their serial
// port (the XModem of TransportRS232, the STranRS232 of TransportRS232_NX),
// created by Open and deleted by Close, and no per-device lock. Each
// transport adds how it opens the port and its framing.
#pragma once

#include <cstdint>
#include <memory>

#include "transport/ITransport.h"
#include "transport/serial/SerialDevicePath.h"

// Link holds a SerialCom and hands it out by Port().
template <class Link> class SerialTransport : public ITransport, public SerialDevicePath {
public:
    ~SerialTransport() override { Close(nullptr); }

    // Drops the link of an earlier Open, creates a new one and opens its port
    // as the record asks. kOpenOk; kOpenPortFailed without a record or when
    // the port cannot be opened or configured. The link stays after a
    // failure, so that its port's last error text tells why.
    OpenResult Open(TarnConnection* conn) final {
        Close(conn);
        m_Link = std::make_unique<Link>();
        return conn != nullptr && OpenPort(*m_Link, *conn) ? kOpenOk : kOpenPortFailed;
    }

    // As Open, for the terminal at devicePath instead of the record's COM
    // port number. 0 on success, 1 on failure.
    int OpenDevice(TarnConnection* conn, const char* devicePath) final {
        Close(conn);
        m_Link = std::make_unique<Link>();
        return conn != nullptr && devicePath != nullptr && OpenPortAt(*m_Link, *conn, devicePath)
                   ? 0
                   : 1;
    }

    // The system error code of the last failed open or configuration (0 when
    // there is none or no link).
    int LastSystemError() const final { return m_Link ? m_Link->Port().LastResult() : 0; }

    // Closes the port if open and deletes the link. Returns 0.
    int Close(TarnConnection*) final {
        if (m_Link) {
            m_Link->Port().ClosePort();
            m_Link.reset();
        }
        return 0;
    }

    // No per-device lock: length 0, false.
    bool GetLockName(TarnConnection*, char*, uint32_t* length) final {
        if (length != nullptr) {
            *length = 0;
        }
        return false;
    }

    // The port's last error text (empty when none or not opened).
    const char* GetLastErrorText() const { return m_Link ? m_Link->Port().GetLastErrorText() : ""; }

protected:
    // The link while its port is open, else null.
    Link* OpenLink() { return m_Link && m_Link->Port().IsOpen() ? m_Link.get() : nullptr; }

private:
    // Opens and configures the link's port for the record; true on success.
    virtual bool OpenPort(Link& link, const TarnConnection& conn) = 0;
    // The same for the terminal at devicePath.
    virtual bool OpenPortAt(Link& link, const TarnConnection& conn, const char* devicePath) = 0;

    std::unique_ptr<Link> m_Link;
};
