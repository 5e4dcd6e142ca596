// Helpers shared by the device API tests: an emulated sensor with a private
// device root and image copy, an open connection to it, and counts of what
// reached the emulator.
#pragma once

#include "CorvTestSupport.h"
#include "api/TarnAPI.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace apitest {

// Exchanges of one opcode in the emulator's log.
inline int CountOp(const corvtest::Emulator& emu, int opcode) {
    int n = 0;
    for (const std::string& line : emu.Exchanges()) {
        if (corvtest::LogField(line, "op") == std::to_string(opcode)) {
            ++n;
        }
    }
    return n;
}

// The request length of the last exchange of that opcode, or -1.
inline int LastRequestLength(const corvtest::Emulator& emu, int opcode) {
    int length = -1;
    for (const std::string& line : emu.Exchanges()) {
        if (corvtest::LogField(line, "op") == std::to_string(opcode)) {
            length = std::stoi(corvtest::LogField(line, "len"));
        }
    }
    return length;
}

inline TarnConnection ZeroConnection(int32_t index = 0) {
    TarnConnection c;
    std::memset(&c, 0, sizeof c);
    c.deviceIndex = index;
    return c;
}

// One sensor "s0" on a copy of `image`, plus the extra emulator arguments,
// opened at index 0 for each test.
class ApiSensorTest : public ::testing::Test {
protected:
    void StartSensor(const std::vector<std::string>& extra = {},
                     const std::string& image = "sample") {
        m_Image = m_Root.CopyImage(image);
        std::vector<std::string> args = corvtest::UsbSensorArgs(0);
        args.insert(args.end(), {"--image", m_Image});
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(m_Emu.Start(args)) << m_Emu.Error();
        m_Conn = ZeroConnection();
        ASSERT_EQ(Tarn_Open(&m_Conn), GEN_OK);
        ASSERT_NE(m_Conn.link, nullptr);
    }
    void TearDown() override {
        EXPECT_EQ(Tarn_Close(&m_Conn), GEN_OK);
        m_Emu.Stop();
    }
    std::string HostPath(const std::string& relative) const { return m_Image + "/" + relative; }

    corvtest::DeviceRootScope m_Root;
    corvtest::Emulator m_Emu;
    TarnConnection m_Conn = ZeroConnection();
    std::string m_Image;
};

} // namespace apitest
