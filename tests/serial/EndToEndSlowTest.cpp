// CorvCtl over a serial line when the sensor withholds a reply: the XModem
// transport waits 5000 ms for the reply signal and tries once more; the
// framed transport waits 5000 ms for the reply length and gives up.
#include <gtest/gtest.h>

#include <unistd.h>

#include "CorvTestSupport.h"

using corvtest::BinPath;
using corvtest::RunProgram;

namespace {

struct DropCase {
    const char* name;
    bool framed;
    int exitCode;
    size_t exchanges; // serial log lines for the one command
};

class SerialDrop : public ::testing::TestWithParam<DropCase> {};

TEST_P(SerialDrop, WaitsThenRetriesOrFails) {
    const DropCase& c = GetParam();
    corvtest::DeviceRootScope root;
    corvtest::Emulator emu;
    std::vector<std::string> args = {"--serial", "COM2"};
    if (c.framed) {
        args.push_back("--nx");
    }
    args.insert(args.end(), {"--image", root.CopyImage("sample"), "--drop", "73:1"});
    ASSERT_TRUE(emu.Start(args)) << emu.Error();
    std::vector<std::string> cmd = {"--com", "2", "--baud", "115200"};
    if (c.framed) {
        cmd.push_back("--nx");
    }
    cmd.push_back("info");
    auto r = RunProgram(BinPath("CorvCtl"), cmd, 60000);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // The last exchange is logged once its reply went out; give it a moment.
    for (int tries = 0; tries < 100 && emu.Exchanges().size() < c.exchanges; ++tries) {
        usleep(20 * 1000);
    }
    EXPECT_EQ(emu.Exchanges().size(), c.exchanges);
}

INSTANTIATE_TEST_SUITE_P(Cases, SerialDrop,
                         ::testing::Values(DropCase{"XModemRetries", false, 0, 2},
                                           DropCase{"FramedGivesUp", true, 4, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
