// A private device root with a controlled remote-client name, and the
// emulator started in device-service mode inside it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "CorvTestSupport.h"
#include "api/TarnAPI.h"
#include "handler/DeviceEntry.h"
#include "handler/TarnDeviceHandler.h"
#include "handler/TransportChoice.h"
#include "handler/UsbSensorList.h"
#include "transport/ITransport.h"

namespace servicetest {

// Points the machine setting at a file the test owns and clears the user
// setting, so the real /etc/environment never decides a case.
class ClientNameScope {
public:
    explicit ClientNameScope(const std::string& machineFile) {
        Save("CORV_MACHINE_ENVIRONMENT_FILE", &m_Machine);
        Save("XDClientName", &m_User);
        setenv("CORV_MACHINE_ENVIRONMENT_FILE", machineFile.c_str(), 1);
        unsetenv("XDClientName");
    }
    ~ClientNameScope() {
        Restore("CORV_MACHINE_ENVIRONMENT_FILE", m_Machine);
        Restore("XDClientName", m_User);
    }
    ClientNameScope(const ClientNameScope&) = delete;
    ClientNameScope& operator=(const ClientNameScope&) = delete;

private:
    struct Saved {
        bool had = false;
        std::string value;
    };
    static void Save(const char* name, Saved* saved) {
        const char* v = std::getenv(name);
        saved->had = v != nullptr;
        saved->value = v ? v : "";
    }
    static void Restore(const char* name, const Saved& saved) {
        if (saved.had) {
            setenv(name, saved.value.c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    Saved m_Machine, m_User;
};

class ServiceTest : public ::testing::Test {
protected:
    ServiceTest() : m_Names(m_Root.ScratchPath("environment")) {}

    // Starts the emulator; per-sensor options follow each declaration, as
    // on its command line. "IMG" stands for a fresh copy of the sample image.
    void StartEmulator(std::vector<std::string> args) {
        for (std::string& a : args) {
            if (a == "IMG") {
                a = m_Root.CopyImage("sample");
            }
        }
        ASSERT_TRUE(m_Emu.Start(args)) << m_Emu.Error();
    }

    // The emulator's log lines that start with prefix.
    std::vector<std::string> LogLines(const std::string& prefix) const {
        std::vector<std::string> lines;
        const std::string log = m_Emu.Log();
        size_t start = 0;
        while (start < log.size()) {
            size_t end = log.find('\n', start);
            if (end == std::string::npos) {
                end = log.size();
            }
            const std::string line = log.substr(start, end - start);
            if (line.rfind(prefix, 0) == 0) {
                lines.push_back(line);
            }
            start = end + 1;
        }
        return lines;
    }

    corvtest::DeviceRootScope m_Root;
    ClientNameScope m_Names;
    corvtest::Emulator m_Emu;
};

// A sensor entry and the transport the device handler opens for it, for
// driving that transport directly. Describe() fills the entry as Tarn_Open
// does; a test may also fill it by hand.
struct HandlerOpen {
    DeviceEntry entry;
    UsbSensorList usb;
    TarnConnection conn{};
    std::unique_ptr<ITransport> transport;

    int Describe(int32_t index = 0) {
        return TarnDeviceHandler::GetInstance()->GetDevice(index, &entry, &usb);
    }
    // The count, the index check and the transport's own Open.
    int Open() {
        return OpenTransportFor(&conn, *TarnDeviceHandler::GetInstance(), entry, &usb, &transport);
    }
    ~HandlerOpen() {
        transport.reset();
        TarnDeviceHandler::ReleaseInstance();
    }
};

} // namespace servicetest
