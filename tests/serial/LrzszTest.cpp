// Interoperability with an outside XModem implementation (lrzsz): our
// sender against its receiver and its sender against our receiver, in
// checksum and CRC mode. lrzsz keeps the 0x1A padding of the last block,
// so files are compared up to the length sent.
//
// Known quirk of lrzsz rx: it acknowledges EOT only after about a second of
// silence, while XModem::Send repeats EOT every ~200 ms, ten times. Every
// block is acknowledged, but Send ends with 4. The result code is recorded
// (send_result), not asserted; see FinishEnd for how the file is completed.
#include <gtest/gtest.h>

#include <cstdlib>

#include "LrzszLine.h"
#include "TestFiles.h"
#include "XModemScript.h"

using namespace serialtest;

namespace {

// rx reads the byte after an EOT within about a second; another EOT there
// makes both count as noise, so Send's ten EOT can all go unanswered and rx
// asks again with NAK once the line is quiet. Like any XModem sender, the
// test answers that NAK with one more EOT, which rx then acknowledges and
// keeps the file. Returns how many EOT that took (0: Send's own were enough).
int FinishEnd(SerialCom& port) {
    int sent = 0;
    uint8_t byte = 0;
    for (int idle = 0; idle < 100 && sent < 5;) {
        if (!port.ReadByte(byte)) {
            ++idle;
            continue;
        }
        if (byte == xmodem::ACK) {
            break;
        }
        if (byte == xmodem::NAK) {
            port.WriteByte(xmodem::EOT);
            ++sent;
        }
    }
    return sent;
}

struct InteropCase {
    size_t length;
    bool crc;
};

std::string CaseName(const ::testing::TestParamInfo<InteropCase>& info) {
    return std::to_string(info.param.length) + (info.param.crc ? "Crc" : "Checksum");
}

class Lrzsz : public ::testing::TestWithParam<InteropCase> {
protected:
    static std::string Program(const char* plain, const char* prefixed) {
        std::string p = FindProgram({plain, prefixed});
        if (p.empty()) {
            ADD_FAILURE() << "lrzsz is not installed (neither " << plain << " nor " << prefixed
                          << " in PATH); scripts/setup installs it";
        }
        return p;
    }
    corvtest::TempFolder folder{"/tmp/corv-lrzsz-XXXXXX"};
};

TEST_P(Lrzsz, OurSendToRx) {
    const InteropCase& c = GetParam();
    const std::string rx = Program("rx", "lrzsz-rx");
    ASSERT_FALSE(rx.empty());
    std::vector<uint8_t> data = Pattern(c.length, 3);
    LrzszLine line(false);
    std::vector<std::string> args = {"-X", "-b", "-q"};
    if (c.crc) {
        args.push_back("-c");
    }
    args.push_back("received.bin");
    line.Start(rx, args, folder.Path());
    int result = line.Ours().Send(data.data(), uint32_t(data.size()));
    const int extraEots = FinishEnd(line.Ours().Port());
    int exitCode = line.Wait(30000);
    RecordProperty("send_result", result);
    RecordProperty("rx_extra_eot", extraEots);
    std::printf("send_result=%d rx_extra_eot=%d rx_exit=%d\n", result, extraEots, exitCode);

    EXPECT_EQ(line.FirstFromProgram(), c.crc ? 'C' : xmodem::NAK);
    EXPECT_EQ(exitCode, 0) << "rx: " << Hex(ReadFile(folder.Path() + "/stderr.txt"));
    // Either rx caught one of the EOT in time, or the quirk above.
    const int blocks = int(c.length / 128) + 1;
    EXPECT_TRUE(result == 128 * blocks || result == 4) << result;
    std::vector<uint8_t> got = ReadFile(folder.Path() + "/received.bin");
    ASSERT_GE(got.size(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
}

TEST_P(Lrzsz, SxToOurReceive) {
    const InteropCase& c = GetParam();
    const std::string sx = Program("sx", "lrzsz-sx");
    ASSERT_FALSE(sx.empty());
    std::vector<uint8_t> data = Pattern(c.length, 5);
    WriteFile(folder.Path() + "/send.bin", data);
    // Our receiver asks for CRC first; holding its 'C' back makes it fall
    // back to checksum mode after its 16 tries.
    LrzszLine line(!c.crc);
    line.Start(sx, {"-X", "-b", "-q", "send.bin"}, folder.Path());
    std::vector<uint8_t> buffer(c.length + 2048);
    int result = line.Ours().Receive(buffer.data(), uint32_t(buffer.size()));
    int exitCode = line.Wait(15000);
    RecordProperty("receive_result", result);
    std::printf("receive_result=%d sx_exit=%d\n", result, exitCode);

    EXPECT_EQ(line.FirstFromUs(), c.crc ? 'C' : xmodem::NAK);
    EXPECT_EQ(exitCode, 0);
    ASSERT_GE(result, int(c.length));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
    if (c.length > 0) {
        EXPECT_GE(result, 128);
        EXPECT_EQ(result % 128, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Lrzsz,
                         ::testing::Values(InteropCase{0, false}, InteropCase{0, true},
                                           InteropCase{1, false}, InteropCase{1, true},
                                           InteropCase{128, false}, InteropCase{128, true},
                                           InteropCase{130, false}, InteropCase{130, true},
                                           InteropCase{65536, false}, InteropCase{65536, true}),
                         CaseName);

} // namespace
