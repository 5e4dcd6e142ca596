// Tarn_Open, Tarn_Close and Tarn_Get_Num_Devices: which sensor a record
// reaches, which status comes back when none can be reached, and that a
// closed record stays closed.
#include "ApiTestSupport.h"

using apitest::ZeroConnection;

namespace {

// Opens the sensor with this index, reads its serial number and closes it again, so calls can
// follow one another. The status is that of the open if it failed, otherwise that of
// Tarn_Get_Config; after a failed open the result is 0.
uint16_t SerialAt(int32_t index, int* status) {
    TarnConnection conn = ZeroConnection(index);
    *status = Tarn_Open(&conn);
    if (*status != GEN_OK) {
        EXPECT_EQ(conn.link, nullptr) << "a failed open must leave the record closed";
        return 0;
    }
    TarnConfigRecord config;
    // Kept in a local so that the record is closed whether or not the read succeeded.
    const int got = Tarn_Get_Config(&conn, &config);
    EXPECT_EQ(Tarn_Close(&conn), GEN_OK);
    *status = got;
    return config.serialNumber;
}

} // namespace

TEST(ApiOpen, DeviceIndexSelectsAmongTheUsbSensors) {
    // Declared before the emulator and therefore destroyed after it, so the emulator never
    // outlives the folder it runs in.
    corvtest::DeviceRootScope root;
    corvtest::Emulator emu;
    ASSERT_TRUE(
        emu.Start({"--usb", "s0", "--image", root.CopyImage("sample"), "--serial-number", "100",
                   "--usb", "s1", "--image", root.CopyImage("sample"), "--serial-number", "200"}))
        << emu.Error();
    int32_t count = 0;
    EXPECT_EQ(Tarn_Get_Num_Devices(&count), GEN_OK);
    EXPECT_EQ(count, 2);

    struct Case {
        int32_t index;
        int status;
        uint16_t serial;
    };
    // Index 2 is the first one past the two sensors. It must give an error and not fall back to
    // one that exists.
    for (const Case& c :
         {Case{0, GEN_OK, 100}, Case{1, GEN_OK, 200}, Case{2, GEN_ERROR_DEVICE_NOT_FOUND, 0}}) {
        SCOPED_TRACE(c.index);
        int status = -1;
        const uint16_t serial = SerialAt(c.index, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(serial, c.serial);
    }
}

TEST(ApiOpen, NoSensorGivesDeviceNotFound) {
    corvtest::DeviceRootScope root;
    TarnConnection conn = ZeroConnection();
    EXPECT_EQ(Tarn_Open(&conn), GEN_ERROR_DEVICE_NOT_FOUND);
    EXPECT_EQ(conn.link, nullptr);
    // A value no count can have, which shows that the function stores 0 itself. Finding no sensor
    // is a success here, unlike in Tarn_Open.
    int32_t count = -5;
    EXPECT_EQ(Tarn_Get_Num_Devices(&count), GEN_OK);
    EXPECT_EQ(count, 0);
}

// A serial record goes on to its serial transport even though no USB sensor
// and no device service exist, so the failure is the transport's (163).
TEST(ApiOpen, SerialRecordOpensTheSerialTransportWithoutAnySensor) {
    corvtest::DeviceRootScope root;
    struct Case {
        const char* what;
        int32_t comPort;
        uint32_t selector;
    };
    for (const Case& c :
         {Case{"RS232, port out of table", 17, 0u}, Case{"RS232_NX, no such port", 17, 0x80000000u},
          Case{"unknown selector", 1, 0x12345u}}) {
        SCOPED_TRACE(c.what);
        TarnConnection conn = ZeroConnection();
        conn.baudRate = 115200;
        conn.comPort = c.comPort;
        // The selector travels in a signed field. 0x80000000 has only the top bit set and is
        // stored as a negative number, so it has to be read back as unsigned bits.
        conn.firstHandle = static_cast<int32_t>(c.selector);
        // The status tells the two paths apart: a search for USB sensors would have ended in
        // GEN_ERROR_DEVICE_NOT_FOUND, as in the test above.
        EXPECT_EQ(Tarn_Open(&conn), GEN_ERROR_DEVICE_NOT_READY);
        EXPECT_EQ(conn.link, nullptr);
    }
}

TEST(ApiClose, ClosingTwiceOrNeverOpenedReturnsZero) {
    corvtest::DeviceRootScope root;
    corvtest::Emulator emu;
    ASSERT_TRUE(emu.Start({"--usb", "s0", "--image", root.CopyImage("sample")})) << emu.Error();
    TarnConnection conn = ZeroConnection();
    ASSERT_EQ(Tarn_Open(&conn), GEN_OK);
    EXPECT_EQ(Tarn_Close(&conn), GEN_OK);
    EXPECT_EQ(conn.link, nullptr);
    // The first close has set link to null, so the record now looks like one that was never
    // opened, and closing it again changes nothing.
    EXPECT_EQ(Tarn_Close(&conn), GEN_OK);
    TarnConnection never = ZeroConnection();
    EXPECT_EQ(Tarn_Close(&never), GEN_OK);
    EXPECT_EQ(Tarn_Close(nullptr), GEN_OK);

    // Closing released everything: the sensor opens again at once.
    ASSERT_EQ(Tarn_Open(&conn), GEN_OK);
    TarnConfigRecord config;
    EXPECT_EQ(Tarn_Get_Config(&conn, &config), GEN_OK);
    EXPECT_EQ(Tarn_Close(&conn), GEN_OK);
}

TEST(ApiOpen, OpeningAnOpenRecordKeepsItsConnection) {
    corvtest::DeviceRootScope root;
    corvtest::Emulator emu;
    ASSERT_TRUE(emu.Start({"--usb", "s0", "--image", root.CopyImage("sample")})) << emu.Error();
    TarnConnection conn = ZeroConnection();
    ASSERT_EQ(Tarn_Open(&conn), GEN_OK);
    // Kept to show that the refused second open neither replaces nor clears the pointer. Losing it
    // would leave the first connection with no way to close it.
    void* link = conn.link;
    EXPECT_EQ(Tarn_Open(&conn), GEN_ERROR_DEVICE_NOT_READY);
    EXPECT_EQ(conn.link, link);
    TarnConfigRecord config;
    EXPECT_EQ(Tarn_Get_Config(&conn, &config), GEN_OK);
    EXPECT_EQ(Tarn_Close(&conn), GEN_OK);
}

// The device service answers the describe request; its status decides the
// result, and a sensor it reports is opened by the link it names.
TEST(ApiOpen, DeviceServiceStatusIsMapped) {
    struct Case {
        int serviceStatus;
        int status;
    };
    // Several service statuses may share one result: 2 and 3 both become "not ready", while 6 and
    // 7 keep the read and write side of the pipe apart.
    for (const Case& c : {Case{2, GEN_ERROR_DEVICE_NOT_READY}, Case{3, GEN_ERROR_DEVICE_NOT_READY},
                          Case{6, GEN_ERROR_PIPE_READ}, Case{7, GEN_ERROR_PIPE_WRITE},
                          Case{9, GEN_ERROR_DEVICE_NOT_FOUND}}) {
        SCOPED_TRACE(c.serviceStatus);
        // Each case gets its own root and emulator, which end with the loop body, so no service
        // from one case can answer the next.
        corvtest::DeviceRootScope root;
        corvtest::Emulator emu;
        ASSERT_TRUE(emu.Start({"--service", "--service-sensor", "0", "--service-status",
                               std::to_string(c.serviceStatus)}))
            << emu.Error();
        TarnConnection conn = ZeroConnection();
        EXPECT_EQ(Tarn_Open(&conn), c.status);
        EXPECT_EQ(conn.link, nullptr);
    }
}

TEST(ApiOpen, DeviceServiceSensorsAreOpenedByTheirLink) {
    for (const char* link : {"0", "3"}) {
        SCOPED_TRACE(link);
        corvtest::DeviceRootScope root;
        corvtest::Emulator emu;
        std::vector<std::string> args = {"--service", "--service-sensor", link};
        // Link 0: the service only describes the sensor; the client reaches it on USB.
        if (std::string(link) == "0") {
            args.insert(args.end(), {"--usb", "s0"});
        }
        // Added last so that they follow --usb where it is given, the same order as in the other
        // tests.
        args.insert(args.end(), {"--image", root.CopyImage("sample"), "--serial-number", "321"});
        ASSERT_TRUE(emu.Start(args)) << emu.Error();
        int status = -1;
        // The index is 0 for both links: it counts the sensors found, and the link number is not
        // used as an index.
        EXPECT_EQ(SerialAt(0, &status), 321);
        EXPECT_EQ(status, GEN_OK);
    }
}
