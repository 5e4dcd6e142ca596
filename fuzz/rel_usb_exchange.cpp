// The USB framing and everything after it on the host side: a real connection
// to a sensor interface in a private device root, whose sensor end answers
// each request with the input (a reply control block and packet). The first
// byte picks the device call, so the reply is taken apart by the code that
// really receives it. An answer is cut or completed with zero bytes to what
// its control block announces, so no run waits out the 15 s read budget: a
// sensor that sends bytes beyond its reply costs the next exchange its
// budget (a clear failure) before the stream is found again, which is no
// case for a fuzzer that must run thousands of inputs a minute.
#include "api/TarnAPI.h"
#include "codec/PacketHeader.h"
#include "codec/usbcb.h"
#include "handler/Execute.h"
#include "platform/UsbSensorEnd.h"
#include "transport/ReplyResync.h"

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

plat::UsbSensorInterface g_Sensor;
TarnConnection g_Conn{};
std::unique_ptr<unsigned char[]> g_Data;
constexpr uint32_t kDataCapacity = 4096;
constexpr uint32_t kGuard = 64;

// The sensor's side of one exchange: takes the whole request, then answers.
// A probe (an exchange that gave up leaves the next one to send it first) is
// answered as the firmware answers it, with its own opcode, so that the
// input answers the device call that follows.
void AnswerOnce(const std::vector<uint8_t>& answer) {
    for (int requests = 0; requests < 2; ++requests) {
        std::vector<uint8_t> request(kUsbcbSize);
        size_t got = 0;
        while (got < kUsbcbSize) {
            long n = plat::ReadRequestSome(g_Sensor, request.data() + got, kUsbcbSize - got, 2000);
            if (n <= 0) {
                return;
            }
            got += size_t(n);
        }
        const size_t total = kUsbcbSize + ParseUsbcb(request.data()).packetLength;
        request.resize(total);
        while (got < total) {
            long n = plat::ReadRequestSome(g_Sensor, request.data() + got, total - got, 2000);
            if (n <= 0) {
                return;
            }
            got += size_t(n);
        }
        if (codec::PacketOpcode(request.data() + kUsbcbSize, total - kUsbcbSize) ==
            resync::kProbeOpcode) {
            plat::WriteReplyExact(g_Sensor, request.data(), request.size(), 3000);
            continue;
        }
        plat::WriteReplyExact(g_Sensor, answer.data(), answer.size(), 3000);
        return;
    }
}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "%s\n", what);
        abort();
    }
}

bool GuardIntact(const unsigned char* p, uint32_t from, uint32_t length = kGuard) {
    for (uint32_t i = from; i < from + length; ++i) {
        if (p[i] != 0xEE) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/corv-rel-usb-XXXXXX";
    Check(mkdtemp(dir) != nullptr, "no temporary folder");
    // The private folder goes when the run ends.
    static std::string tempRoot = dir;
    std::atexit([] { std::filesystem::remove_all(tempRoot); });
    setenv("CORV_DEVICE_ROOT", dir, 1);
    Check(std::freopen("/dev/null", "w", stdout) != nullptr, "no /dev/null");
    signal(SIGPIPE, SIG_IGN);
    Check(plat::CreateUsbSensorInterface("s0", &g_Sensor), "no sensor interface");
    Check(Tarn_Open(&g_Conn) == 0, "the emulated interface does not open");
    std::atexit([] { Tarn_Close(&g_Conn); });
    g_Data.reset(new unsigned char[kDataCapacity + kGuard]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const uint8_t call = data[0];
    std::vector<uint8_t> answer(data + 1, data + size);
    if (answer.size() < kUsbcbSize) {
        answer.resize(kUsbcbSize, 0);
    }
    const uint32_t announced = ParseUsbcb(answer.data()).packetLength;
    if (announced <= kReceiveBufferSize) {
        answer.resize(kUsbcbSize + size_t(announced), 0);
    }
    std::thread sensor(AnswerOnce, std::cref(answer));

    std::memset(g_Data.get(), 0xEE, kDataCapacity + kGuard);
    TarnFileAttributes attrs;
    std::memset(&attrs, 0xEE, sizeof attrs);
    char name[TARN_MAX_NAME_LENGTH + kGuard];
    std::memset(name, 0xEE, sizeof name);
    int32_t nameLength = -7;
    TarnConfigRecord config;
    std::memset(&config, 0xEE, sizeof config);
    int status = 0;
    switch (call % 6) {
    case 0:
        status = Tarn_Get_Config(&g_Conn, &config);
        break;
    case 1:
        status =
            Tarn_File_Read(&g_Conn, "A:/config/FWIni.xml", 20, g_Data.get(), &attrs, kDataCapacity);
        Check(status != 0 || attrs.size <= kDataCapacity, "a read larger than its buffer passed");
        break;
    case 2:
        status = Tarn_File_Dir_FindFirst(&g_Conn, &attrs, name, &nameLength);
        break;
    case 3:
        status = Tarn_File_Dir_FindNext(&g_Conn, &attrs, name, &nameLength);
        break;
    case 4:
        status = Tarn_File_CD(&g_Conn, "A:/config/policy", 17);
        break;
    default:
        status = Tarn_Reset(&g_Conn);
        break;
    }
    sensor.join();
    Check(GuardIntact(g_Data.get(), kDataCapacity), "file data written past the buffer");
    Check(GuardIntact(reinterpret_cast<unsigned char*>(name), TARN_MAX_NAME_LENGTH),
          "a name written past 64 bytes");
    if (status == 0 && (call % 6 == 2 || call % 6 == 3)) {
        Check(nameLength >= 0 && nameLength <= TARN_MAX_NAME_LENGTH, "name length out of range");
    }
    if (status != 0) {
        // A failure copies nothing out (a read's attributes are zeroed first).
        TarnFileAttributes zero{};
        Check(GuardIntact(g_Data.get(), 0, kDataCapacity), "file data copied on a failure");
        Check(GuardIntact(reinterpret_cast<unsigned char*>(name), 0, TARN_MAX_NAME_LENGTH) &&
                  nameLength == -7,
              "a name copied on a failure");
        Check(GuardIntact(reinterpret_cast<unsigned char*>(&config), 0, sizeof config),
              "a configuration record copied on a failure");
        Check(call % 6 == 1
                  ? std::memcmp(&attrs, &zero, sizeof attrs) == 0
                  : GuardIntact(reinterpret_cast<unsigned char*>(&attrs), 0, sizeof attrs),
              "attributes copied on a failure");
    }
    return 0;
}
