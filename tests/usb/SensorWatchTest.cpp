// The sensor watch on the route's link: a sensor that leaves (its reset) and
// comes back is noticed each time within the 2 s the desktop list promises,
// through the bus's hotplug events on the mocked USB bus and through the
// interface folders on the FIFO route; nothing changing is no change.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "CorvTestSupport.h"
#include "api/TarnAPI.h"
#include "platform/SensorWatch.h"

namespace {

// Asks the watch every 50 ms for up to ms; whether it saw a change.
bool ChangeWithin(plat::SensorWatch& watch, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (watch.Changed()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(SensorWatch, NoticesASensorLeavingAndComingBack) {
    corvtest::DeviceRootScope root;
    corvtest::Emulator emu;
    std::vector<std::string> args = corvtest::UsbSensorArgs(0);
    for (const char* a : {"--image", "", "--restart-ms", "1000"}) {
        args.emplace_back(a);
    }
    args[args.size() - 3] = root.CopyImage("sample");
    ASSERT_TRUE(emu.Start(args)) << emu.Error();
    ASSERT_TRUE(corvtest::WaitForUsbSensor(0, true, 5000));

    plat::SensorWatch watch;
    if (corvtest::LibusbRoute()) {
        // The mocked bus offers hotplug events: the bus is watched by them.
        EXPECT_TRUE(watch.Hotplug());
    }
    EXPECT_TRUE(watch.Changed()) << "the first look";
    EXPECT_FALSE(ChangeWithin(watch, 300)) << "nothing came or went";

    TarnConnection conn;
    std::memset(&conn, 0, sizeof conn);
    ASSERT_EQ(Tarn_Open(&conn), GEN_OK);
    ASSERT_EQ(Tarn_Reset(&conn), GEN_OK);
    Tarn_Close(&conn);
    ASSERT_TRUE(corvtest::WaitForUsbSensor(0, false, 5000));
    EXPECT_TRUE(ChangeWithin(watch, 2000)) << "the sensor left";
    ASSERT_TRUE(corvtest::WaitForUsbSensor(0, true, 5000));
    EXPECT_TRUE(ChangeWithin(watch, 2000)) << "the sensor came back";
    EXPECT_FALSE(ChangeWithin(watch, 300)) << "nothing came or went since";
}

} // namespace
