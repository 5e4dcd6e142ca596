// Benchmark of the USB route, in halves that bench/cases/usb.sh puts side by
// side:
//   corv_bench_usb route SENSORPATH FILESIZE SECONDS
//     against sensor 0 of the device root (a running emulator): the median
//     time of Tarn_File_Read of SENSORPATH (FILESIZE bytes) and of one
//     Tarn_Get_Config exchange, each run for about SECONDS.
//   corv_bench_usb echo REPLYBYTES       (a process of its own, until SIGTERM)
//   corv_bench_usb floor REQUESTBYTES SECONDS
//     the floor: the same bytes (control blocks, request, reply) moved
//     through a FIFO pair between two bare processes, with no library,
//     chunking, lock or firmware model in between.
// Prints "NAME median_ms X runs N" lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/TarnAPI.h"
#include "codec/usbcb.h"
#include "platform/DeviceRoot.h"
#include "platform/StopSignals.h"
#include "platform/UsbPipe.h"
#include "platform/UsbSensorEnd.h"

namespace {

double NowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

constexpr char kFloorInterface[] = "bench-floor";

// The floor's far end: answers every request with a reply of a fixed size,
// reading and writing each piece whole, until SIGTERM.
int RunEcho(uint32_t replyBytes) {
    std::vector<uint8_t> wire(kUsbcbSize + replyBytes, 0x5A);
    usbcb cb;
    cb.packetLength = replyBytes;
    PackUsbcb(cb, wire.data());
    plat::UsbSensorInterface far;
    if (!plat::InstallStopSignals() || !plat::CreateUsbSensorInterface(kFloorInterface, &far)) {
        std::fprintf(stderr, "cannot create the floor's FIFO pair\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    auto readWhole = [&far](uint8_t* buffer, size_t length) {
        size_t got = 0;
        while (got < length) {
            long n = plat::ReadRequestSome(far, buffer + got, length - got, 5000);
            if (n <= 0) {
                return false;
            }
            got += static_cast<size_t>(n);
        }
        return true;
    };
    std::vector<uint8_t> request;
    while (!plat::StopRequested()) {
        if (!plat::WaitForRequestBytes(far, 50)) {
            continue;
        }
        uint8_t block[kUsbcbSize];
        if (!readWhole(block, kUsbcbSize)) {
            break;
        }
        request.resize(ParseUsbcb(block).packetLength);
        if (!readWhole(request.data(), request.size()) ||
            !plat::WriteReplyExact(far, wire.data(), wire.size(), 5000)) {
            break;
        }
    }
    plat::RemoveUsbSensorInterface(&far);
    return 0;
}

// The floor's host end: exchanges over the echo's FIFO pair.
class FloorClient {
public:
    bool Open() {
        const std::string path = plat::DeviceRoot() + "/usb/" + kFloorInterface;
        m_Out = plat::OpenUsbPipeForWriting(path + "/PIPE_0x01");
        m_In = plat::OpenUsbPipeForReading(path + "/PIPE_0x00");
        return m_Out != plat::kInvalidPipe && m_In != plat::kInvalidPipe;
    }
    ~FloorClient() {
        plat::ClosePipe(m_Out);
        plat::ClosePipe(m_In);
    }
    bool Exchange(const std::vector<uint8_t>& request, std::vector<uint8_t>* reply) {
        uint8_t block[kUsbcbSize];
        PackUsbcb(MakeRequestUsbcb(static_cast<uint32_t>(request.size())), block);
        size_t n = 0;
        if (!plat::WritePipeExact(m_Out, block, kUsbcbSize, 5000, &n) ||
            !plat::WritePipeExact(m_Out, request.data(), request.size(), 5000, &n) ||
            !plat::ReadPipeExact(m_In, block, kUsbcbSize, 5000, &n)) {
            return false;
        }
        reply->resize(ParseUsbcb(block).packetLength);
        return plat::ReadPipeExact(m_In, reply->data(), reply->size(), 5000, &n);
    }

private:
    plat::PipeHandle m_Out = plat::kInvalidPipe;
    plat::PipeHandle m_In = plat::kInvalidPipe;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs `once` for about `seconds` (at least `minRuns` times); each run's ms.
template <typename F> bool Measure(double seconds, int minRuns, F once, std::vector<double>* ms) {
    const double end = NowMs() + seconds * 1000.0;
    while (static_cast<int>(ms->size()) < minRuns || NowMs() < end) {
        const double start = NowMs();
        if (!once()) {
            return false;
        }
        ms->push_back(NowMs() - start);
    }
    return true;
}

int RunRoute(const std::string& name, uint32_t fileSize, double seconds) {
    TarnConnection conn{};
    int status = Tarn_Open(&conn);
    if (status != GEN_OK) {
        std::fprintf(stderr, "Tarn_Open returned %d\n", status);
        return 1;
    }
    std::vector<unsigned char> data(fileSize + 65536);
    std::vector<double> readMs, configMs;
    bool ok = Measure(
        seconds, 5,
        [&] {
            TarnFileAttributes attrs{};
            status = Tarn_File_Read(&conn, name.c_str(), static_cast<int>(name.size() + 1),
                                    data.data(), &attrs, static_cast<uint32_t>(data.size()));
            return status == GEN_OK && attrs.size == fileSize;
        },
        &readMs);
    ok = ok && Measure(
                   seconds, 50,
                   [&] {
                       TarnConfigRecord config{};
                       status = Tarn_Get_Config(&conn, &config);
                       return status == GEN_OK;
                   },
                   &configMs);
    Tarn_Close(&conn);
    if (!ok) {
        std::fprintf(stderr, "a device call returned %d\n", status);
        return 1;
    }
    std::printf("file_read median_ms %.4f runs %zu\n", Median(readMs), readMs.size());
    std::printf("get_config median_ms %.4f runs %zu\n", Median(configMs), configMs.size());
    return 0;
}

int RunFloor(uint32_t requestBytes, double seconds) {
    FloorClient client;
    const std::vector<uint8_t> request(requestBytes, 0x33);
    std::vector<uint8_t> reply;
    std::vector<double> ms;
    if (!client.Open() || !Measure(
                              seconds, 20, [&] { return client.Exchange(request, &reply); }, &ms)) {
        std::fprintf(stderr, "the FIFO floor failed\n");
        return 1;
    }
    std::printf("floor median_ms %.4f runs %zu\n", Median(ms), ms.size());
    return 0;
}

uint32_t Number(const char* text) {
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 0));
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "route" && argc == 5) {
        return RunRoute(argv[2], Number(argv[3]), std::atof(argv[4]));
    }
    if (mode == "echo" && argc == 3) {
        return RunEcho(Number(argv[2]));
    }
    if (mode == "floor" && argc == 4) {
        return RunFloor(Number(argv[2]), std::atof(argv[3]));
    }
    std::fprintf(stderr, "usage: corv_bench_usb route SENSORPATH FILESIZE SECONDS\n"
                         "       corv_bench_usb echo REPLYBYTES\n"
                         "       corv_bench_usb floor REQUESTBYTES SECONDS\n");
    return 2;
}
