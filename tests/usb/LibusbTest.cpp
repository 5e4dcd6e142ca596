// Sensors on the emulator's mocked USB bus, reached through libusb:
// enumeration and identifiers, interface choice, order beside the FIFO
// interfaces, names that survive a reset, the claim per exchange, and the
// permission message. The program runs under the umockdev preload (ctest
// sets CORV_TEST_ROUTE=libusb; see CorvTestSupport.h).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "CorvTestSupport.h"
#include "api/TarnAPI.h"
#include "platform/UsbInterfaces.h"
#include "platform/UsbPipe.h"
#include "transport/ITransport.h"

namespace {

using corvtest::EnvScope;

TarnConnection Zero(int32_t index = 0) {
    TarnConnection c;
    std::memset(&c, 0, sizeof c);
    c.deviceIndex = index;
    return c;
}

std::vector<std::string> Listed() {
    std::vector<std::string> paths;
    EXPECT_TRUE(plat::ListUsbInterfaces(&paths));
    return paths;
}

class LibusbTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(corvtest::LibusbRoute()) << "run through ctest"; }
    corvtest::DeviceRootScope root;
    std::string image = root.CopyImage("sample");
    corvtest::Emulator emu;
};

struct EnumerationCase {
    const char* name;
    std::vector<std::string> sensors; // emulator arguments
    const char* ids;                  // CORV_USB_IDS, or null
    std::vector<std::string> expected;
};

void PrintTo(const EnumerationCase& c, std::ostream* os) {
    *os << c.name;
}

class Enumeration : public LibusbTest, public ::testing::WithParamInterface<EnumerationCase> {};

// What is a sensor and what its interface path is: only devices of the
// identifier table (or CORV_USB_IDS) with a class 0xFF interface that has bulk
// IN and OUT endpoints of some packet size; the lowest such interface; sorted
// by path; hubs and other devices never count.
TEST_P(Enumeration, FindsTheSensorsOnTheBus) {
    const EnumerationCase& c = GetParam();
    std::vector<std::string> args;
    for (const std::string& a : c.sensors) {
        args.push_back(a == "IMAGE" ? image : a);
    }
    ASSERT_TRUE(emu.Start(args)) << emu.Error();
    EnvScope ids("CORV_USB_IDS", c.ids);
    EXPECT_EQ(Listed(), c.expected);
    for (size_t i = 0; i < c.expected.size(); ++i) {
        SCOPED_TRACE(c.expected[i]);
        EXPECT_TRUE(plat::IsUsbInterfacePresent(c.expected[i]));
        // The interface found is the one the sensor serves.
        TarnConnection conn = Zero(static_cast<int32_t>(i));
        ASSERT_EQ(Tarn_Open(&conn), GEN_OK);
        TarnConfigRecord config;
        EXPECT_EQ(Tarn_Get_Config(&conn, &config), GEN_OK);
        EXPECT_EQ(Tarn_Close(&conn), GEN_OK);
    }
    TarnConnection beyond = Zero(static_cast<int32_t>(c.expected.size()));
    EXPECT_EQ(Tarn_Open(&beyond), GEN_ERROR_DEVICE_NOT_FOUND);
}

const std::vector<std::string> kOne = {"--mock-usb", "1", "--image", "IMAGE"};

INSTANTIATE_TEST_SUITE_P(
    Cases, Enumeration,
    ::testing::Values(
        EnumerationCase{"one", kOne, nullptr, {"usb:001-1:0"}},
        EnumerationCase{
            "two_sorted",
            {"--mock-usb", "2", "--image", "IMAGE", "--mock-usb", "1", "--image", "IMAGE"},
            nullptr,
            {"usb:001-1:0", "usb:001-2:0"}},
        EnumerationCase{
            "behind_a_hub", {"--mock-usb", "1.4", "--image", "IMAGE"}, nullptr, {"usb:001-1.4:0"}},
        EnumerationCase{"each_model",
                        {"--mock-usb", "1", "--image", "IMAGE", "--usb-ids", "0525:3424",
                         "--mock-usb", "2", "--image", "IMAGE", "--usb-ids", "1fae:2064",
                         "--mock-usb", "3", "--image", "IMAGE", "--usb-ids", "1fae:212c"},
                        nullptr,
                        {"usb:001-1:0", "usb:001-2:0", "usb:001-3:0"}},
        EnumerationCase{"foreign_ids_ignored",
                        {"--mock-usb", "1", "--image", "IMAGE", "--usb-ids", "1234:5678"},
                        nullptr,
                        {}},
        EnumerationCase{"foreign_ids_found_with_CORV_USB_IDS",
                        {"--mock-usb", "1", "--image", "IMAGE", "--usb-ids", "1234:5678"},
                        "1234:5678",
                        {"usb:001-1:0"}},
        EnumerationCase{"CORV_USB_IDS_replaces_the_table", kOne, "1234:5678", {}},
        EnumerationCase{"CORV_USB_IDS_list_and_case",
                        {"--mock-usb", "1", "--image", "IMAGE", "--usb-ids", "abcd:00ef",
                         "--mock-usb", "2", "--image", "IMAGE"},
                        " 1FAE:212C , ABCD:EF ",
                        {"usb:001-1:0", "usb:001-2:0"}},
        EnumerationCase{"CORV_USB_IDS_empty_is_the_table", kOne, "", {"usb:001-1:0"}},
        EnumerationCase{"vendor_interface_second",
                        {"--mock-usb", "1", "--image", "IMAGE", "--usb-layout", "vendor-second"},
                        nullptr,
                        {"usb:001-1:1"}},
        EnumerationCase{"no_bulk_endpoints",
                        {"--mock-usb", "1", "--image", "IMAGE", "--usb-layout", "no-bulk"},
                        nullptr,
                        {}},
        EnumerationCase{"packet_size_zero",
                        {"--mock-usb", "1", "--image", "IMAGE", "--usb-layout", "zero-packet"},
                        nullptr,
                        {}},
        EnumerationCase{"no_vendor_class",
                        {"--mock-usb", "1", "--image", "IMAGE", "--usb-layout", "not-vendor"},
                        nullptr,
                        {}}),
    [](const ::testing::TestParamInfo<EnumerationCase>& info) { return info.param.name; });

// The quoted value after `key` in a udev rule line; empty when it is not there.
std::string RuleValue(const std::string& line, const std::string& key) {
    const size_t at = line.find(key + "\"");
    if (at == std::string::npos) {
        return std::string();
    }
    const size_t begin = at + key.size() + 1;
    const size_t end = line.find('"', begin);
    return end == std::string::npos ? std::string() : line.substr(begin, end - begin);
}

// The shipped udev rule opens exactly what the programs take for a sensor:
// every line grants the seat and plugdev, and each identifier pair it names
// is found with the built-in table (no CORV_USB_IDS).
TEST_F(LibusbTest, TheUdevRuleCoversTheTable) {
    std::ifstream rules(std::string(CORV_SOURCE_DIR) + "/udev/70-corv-sensor.rules");
    ASSERT_TRUE(rules.is_open());
    std::vector<std::string> args;
    std::vector<std::string> expected;
    std::string line;
    while (std::getline(rules, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        SCOPED_TRACE(line);
        const std::string vendor = RuleValue(line, "ATTRS{idVendor}==");
        const std::string product = RuleValue(line, "ATTRS{idProduct}==");
        ASSERT_EQ(vendor.size(), 4u);
        ASSERT_EQ(product.size(), 4u);
        for (const char* part :
             {"SUBSYSTEM==\"usb\"", "TAG+=\"uaccess\"", "GROUP=\"plugdev\"", "MODE=\"0660\""}) {
            EXPECT_NE(line.find(part), std::string::npos) << part;
        }
        const std::string port = std::to_string(expected.size() + 1);
        args.insert(args.end(),
                    {"--mock-usb", port, "--image", image, "--usb-ids", vendor + ":" + product});
        expected.push_back("usb:001-" + port + ":0");
    }
    ASSERT_FALSE(expected.empty());
    ASSERT_TRUE(emu.Start(args)) << emu.Error();
    EnvScope ids("CORV_USB_IDS", nullptr);
    EXPECT_EQ(Listed(), expected);
}

// Without a mocked bus (and without USB on the machine) there is no USB
// sensor, which is not an enumeration failure.
TEST_F(LibusbTest, NoBusIsNoSensor) {
    EnvScope dir("UMOCKDEV_DIR", nullptr);
    EXPECT_TRUE(Listed().empty());
    TarnConnection conn = Zero();
    EXPECT_EQ(Tarn_Open(&conn), GEN_ERROR_DEVICE_NOT_FOUND);
}

// Malformed pairs are left out with one line each, once for as long as the
// value stays the same; the rest of the list still counts.
TEST_F(LibusbTest, MalformedIdPairsAreNamedOnceAndSkipped) {
    ASSERT_TRUE(emu.Start({"--mock-usb", "1", "--image", image, "--usb-ids", "1234:5678"}))
        << emu.Error();
    EnvScope ids("CORV_USB_IDS", "12345:1,zz:1,1234:5678,,1fae");
    testing::internal::CaptureStderr();
    const std::vector<std::string> first = Listed();
    const std::vector<std::string> second = Listed();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(first, std::vector<std::string>{"usb:001-1:0"});
    EXPECT_EQ(second, first);
    EXPECT_EQ(printed,
              "CORV_USB_IDS: ignoring \"12345:1\", which is not a vvvv:pppp pair of hex numbers\n"
              "CORV_USB_IDS: ignoring \"zz:1\", which is not a vvvv:pppp pair of hex numbers\n"
              "CORV_USB_IDS: ignoring \"\", which is not a vvvv:pppp pair of hex numbers\n"
              "CORV_USB_IDS: ignoring \"1fae\", which is not a vvvv:pppp pair of hex numbers\n");
}

// USB devices come first, then the FIFO interfaces.
TEST_F(LibusbTest, UsbSensorsComeBeforeFifoInterfaces) {
    const std::string other = root.CopyImage("sample");
    ASSERT_TRUE(emu.Start({"--usb", "a0", "--image", other, "--serial-number", "2222", "--mock-usb",
                           "1", "--image", image, "--serial-number", "1111"}))
        << emu.Error();
    const std::vector<std::string> paths = Listed();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], "usb:001-1:0");
    EXPECT_EQ(paths[1], root.Root() + "/usb/a0");
    for (int32_t index : {0, 1}) {
        TarnConnection conn = Zero(index);
        ASSERT_EQ(Tarn_Open(&conn), GEN_OK);
        TarnConfigRecord config;
        ASSERT_EQ(Tarn_Get_Config(&conn, &config), GEN_OK);
        EXPECT_EQ(config.serialNumber, index == 0 ? 1111u : 2222u);
        EXPECT_EQ(Tarn_Close(&conn), GEN_OK);
    }
}

// A 1 MiB file read over libusb: the control block, then transfers of 64 KiB
// and the rest. A reply of a whole number of 64 KiB pieces leaves a 0-byte
// pipe operation at its end, which must not become a transfer that waits
// for a zero-length packet the sensor never sends.
TEST_F(LibusbTest, LargeFileReadsComeWholeInPieces) {
    struct Case {
        uint32_t size;
        uint32_t reply; // the packet the sensor sends
    };
    const uint32_t kOverhead = 38; // packet header and trailer, attributes
    const std::vector<Case> cases = {{1u << 20, (1u << 20) + kOverhead},
                                     {(1u << 20) - kOverhead, 1u << 20},
                                     {65536 - kOverhead, 65536}};
    for (size_t i = 0; i < cases.size(); ++i) {
        std::vector<char> data(cases[i].size);
        for (size_t b = 0; b < data.size(); ++b) {
            data[b] = static_cast<char>(b * 13 + i);
        }
        std::ofstream(image + "/f" + std::to_string(i), std::ios::binary)
            .write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    ASSERT_TRUE(emu.Start({"--mock-usb", "1", "--image", image})) << emu.Error();
    TarnConnection conn = Zero();
    ASSERT_EQ(Tarn_Open(&conn), GEN_OK);
    std::vector<unsigned char> buffer(2u << 20);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].size);
        const std::string name = "A:/f" + std::to_string(i);
        TarnFileAttributes attrs;
        ASSERT_EQ(Tarn_File_Read(&conn, name.c_str(), static_cast<int>(name.size() + 1),
                                 buffer.data(), &attrs, static_cast<uint32_t>(buffer.size())),
                  GEN_OK);
        ASSERT_EQ(attrs.size, cases[i].size);
        for (size_t b = 0; b < cases[i].size; ++b) {
            ASSERT_EQ(buffer[b], static_cast<unsigned char>(b * 13 + i)) << b;
        }
        const std::vector<std::string> lines = emu.Exchanges();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(corvtest::LogField(lines.back(), "reply"), std::to_string(cases[i].reply));
    }
    EXPECT_EQ(Tarn_Close(&conn), GEN_OK);
}

std::string LockName(TarnConnection& conn) {
    auto* transport = static_cast<ITransport*>(conn.link);
    char text[2048];
    uint32_t length = 0;
    EXPECT_TRUE(transport->GetLockName(&conn, text, &length));
    return std::string(text, length > 0 ? length - 1 : 0);
}

// The interface path names the port: after a reset the sensor comes back
// with a new device number at the same path, under the same lock name, and
// the next open finds it.
TEST_F(LibusbTest, PathAndLockNameSurviveAReset) {
    ASSERT_TRUE(emu.Start({"--mock-usb", "1", "--image", image, "--restart-ms", "500"}))
        << emu.Error();
    const std::string node = emu.MockDir() + "/dev/bus/usb/001/002";
    ASSERT_TRUE(corvtest::WaitForPath(node, 1000));
    TarnConnection conn = Zero();
    ASSERT_EQ(Tarn_Open(&conn), GEN_OK);
    EXPECT_EQ(LockName(conn), "CORV001-1:0");
    ASSERT_EQ(Tarn_Reset(&conn), GEN_OK);
    EXPECT_TRUE(corvtest::WaitForUsbSensor(0, false, 5000)) << "the sensor stayed on the bus";
    EXPECT_TRUE(corvtest::WaitForUsbSensor(0, true, 5000)) << "the sensor did not come back";
    // The old connection's device is gone for good.
    TarnConfigRecord config;
    EXPECT_EQ(Tarn_Get_Config(&conn, &config), GEN_ERROR_COMM_TIMEOUT);
    EXPECT_EQ(Tarn_Close(&conn), GEN_OK);
    EXPECT_FALSE(corvtest::WaitForPath(node, 0)) << "the same device number came back";
    EXPECT_EQ(Listed(), std::vector<std::string>{"usb:001-1:0"});
    conn = Zero();
    ASSERT_EQ(Tarn_Open(&conn), GEN_OK);
    EXPECT_EQ(LockName(conn), "CORV001-1:0");
    EXPECT_EQ(Tarn_Get_Config(&conn, &config), GEN_OK);
    EXPECT_EQ(Tarn_Close(&conn), GEN_OK);
}

// The mock refuses a second claim as the kernel does, so the cases that share
// one sensor (the concurrency tables on this route) prove that every exchange
// claims and releases: pipes opened one after the other pair up per device,
// and a claim held by one connection blocks the other until it is released.
TEST_F(LibusbTest, TheClaimIsHeldForOneExchangeOnly) {
    ASSERT_TRUE(emu.Start({"--mock-usb", "1", "--image", image})) << emu.Error();
    const std::string path = "usb:001-1:0";
    const plat::PipeHandle out1 = plat::OpenUsbPipeForWriting(path + "/PIPE_0x01");
    const plat::PipeHandle in1 = plat::OpenUsbPipeForReading(path + "/PIPE_0x00");
    const plat::PipeHandle out2 = plat::OpenUsbPipeForWriting(path + "/PIPE_0x01");
    const plat::PipeHandle in2 = plat::OpenUsbPipeForReading(path + "/PIPE_0x00");
    for (plat::PipeHandle p : {out1, in1, out2, in2}) {
        ASSERT_NE(p, plat::kInvalidPipe);
    }
    ASSERT_TRUE(plat::BeginUsbExchange(out1));
    EXPECT_FALSE(plat::BeginUsbExchange(in2));
    EXPECT_EQ(errno, EBUSY);
    plat::EndUsbExchange(in1);
    EXPECT_TRUE(plat::BeginUsbExchange(out2));
    // A transfer without the claim is refused too (usbfs claims for it).
    size_t count = 0;
    const uint8_t block[12] = {0};
    EXPECT_FALSE(plat::WritePipeExact(out1, block, sizeof block, 1000, &count));
    plat::EndUsbExchange(out2);
    // Zero bytes complete at once, without a transfer that would wait for a
    // zero-length packet.
    uint8_t scrap[4];
    EXPECT_TRUE(plat::ReadPipeExact(in1, scrap, 0, 6000, &count));
    EXPECT_EQ(count, 0u);
    for (plat::PipeHandle p : {out1, in1, out2, in2}) {
        plat::ClosePipe(p);
    }
    EXPECT_NE(emu.Log().find("event=claim-refused"), std::string::npos);
}

// A sensor the user may not open still counts: the open fails with its own
// status and one line that names the bus and port and the way out. A member
// of plugdev opens it.
TEST_F(LibusbTest, PermissionDeniedNamesTheDeviceAndTheRule) {
    ASSERT_TRUE(emu.Start({"--mock-usb", "1", "--image", image, "--restricted-node"}))
        << emu.Error();
    // The unprivileged client needs a device root of its own to write in.
    char userRoot[] = "/tmp/corv-user-XXXXXX";
    ASSERT_NE(mkdtemp(userRoot), nullptr);
    ASSERT_EQ(chmod(userRoot, 0777), 0);
    EnvScope deviceRoot("CORV_DEVICE_ROOT", (std::string(userRoot) + "/root").c_str());
    const std::string program = corvtest::BinPath("CorvCtl");
    const bool asRoot = geteuid() == 0;
    auto run = [&](bool plugdev) {
        std::vector<std::string> args;
        if (asRoot) {
            args = {"--reuid=nobody", "--regid=nogroup"};
            args.push_back(plugdev ? "--groups=plugdev" : "--clear-groups");
            args.insert(args.end(), {program, "info"});
            return corvtest::RunProgram("/usr/bin/setpriv", args, 30000);
        }
        return corvtest::RunProgram(program, {"info"}, 30000);
    };
    const corvtest::RunResult denied = run(false);
    EXPECT_EQ(denied.exitCode, 1) << denied.err;
    EXPECT_EQ(
        denied.err,
        "No permission to open the USB sensor at bus 001 port 1: install "
        "70-corv-sensor.rules and join the plugdev group (see README)\n"
        "CorvCtl: the sensor is not ready: another program may have it open, or it is restarting; "
        "try again (Tarn_Open: GEN_ERROR_DEVICE_NOT_READY, 163)\n");
    if (asRoot) {
        const corvtest::RunResult member = run(true);
        EXPECT_EQ(member.exitCode, 0) << member.err;
        EXPECT_NE(member.out.find("Serial Number:"), std::string::npos) << member.out;
    }
    corvtest::RunProgram("/bin/rm", {"-rf", userRoot});
}

} // namespace
