// Benchmark of the USB route, in halves that bench/cases/usb.sh and
// bench/cases/usb-libusb.sh put side by side:
//   corv_bench_usb route SENSORPATH FILESIZE SECONDS [libusb-floor]
//     against sensor 0 of the device root (a running emulator): the median
//     time of Tarn_File_Read of SENSORPATH (FILESIZE bytes) and of one
//     Tarn_Get_Config exchange, each run for about SECONDS; of a whole
//     connection (Tarn_Open, one Tarn_Get_Config, Tarn_Close); and of one
//     Tarn_Get_Config after an exchange gave up (the sensor's give-up mark
//     set as such an exchange leaves it, so the exchange first makes its
//     probe; the late reply's own bytes are not part of it).
//     With libusb-floor (a sensor on a mocked USB bus, under the umockdev
//     preload), each File_Read and Get_Config of the route alternates with
//     the same exchange made by a bare libusb client in the same process:
//     the route and its floor then share every moment of the machine's load,
//     which moves the mocked bus's round trips far more than the gap between
//     the two. The bare client claims the sensor's interface around each of
//     its exchanges, outside its timing (the route's claim stays in the
//     route's), and moves the control block, the request and the reply as
//     the sensor sends them (transfers of at most 64 KiB) into a buffer made
//     once and cleared before each exchange, outside its timing (the mock
//     skips bytes the buffer already holds, and every read of the same file
//     would otherwise find its reply there), checking the reply's length and
//     header; no library, lock, mark or parsing beyond that.
//   corv_bench_usb echo REPLYBYTES       (a process of its own, until SIGTERM)
//   corv_bench_usb floor REQUESTBYTES SECONDS
//     the floor: the same bytes (control blocks, request, reply) moved
//     through a FIFO pair between two bare processes, with no library,
//     chunking, lock or firmware model in between.
// Prints "NAME median_ms X runs N" lines (the libusb floor's with the
// request and reply bytes it moved). Under a mocked bus (UMOCKDEV_DIR set)
// every mode runs with the fine timer slack that the mock needs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <libusb.h>

#include "api/TarnAPI.h"
#include "codec/PacketHeader.h"
#include "codec/usbcb.h"
#include "platform/DeviceRoot.h"
#include "platform/ExchangeMark.h"
#include "platform/StopSignals.h"
#include "platform/Testbed.h"
#include "platform/UsbPipe.h"
#include "platform/UsbSensorEnd.h"
#include "transport/ITransport.h"
#include "transport/ReplyResync.h"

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

// The floor over libusb: the first device with one of the sensor models'
// identifiers, its interface 0 and bulk endpoints 0x01 and 0x81, as the
// emulator's mocked bus plays them.
class LibusbFloorClient {
public:
    ~LibusbFloorClient() {
        if (m_Handle != nullptr) {
            Release();
            libusb_close(m_Handle);
        }
        if (m_Ctx != nullptr) {
            libusb_exit(m_Ctx);
        }
    }
    bool Open() {
        if (libusb_init(&m_Ctx) != 0) {
            return false;
        }
        const uint16_t ids[][2] = {{0x0525, 0x3424}, {0x1FAE, 0x2064}, {0x1FAE, 0x212C}};
        for (const auto& id : ids) {
            m_Handle = libusb_open_device_with_vid_pid(m_Ctx, id[0], id[1]);
            if (m_Handle != nullptr) {
                return true;
            }
        }
        return false;
    }
    // The route claims the interface for each of its exchanges, and the
    // device grants one claim at a time.
    bool Claim() {
        m_Claimed = libusb_claim_interface(m_Handle, 0) == 0;
        return m_Claimed;
    }
    void Release() {
        if (m_Claimed) {
            libusb_release_interface(m_Handle, 0);
            m_Claimed = false;
        }
    }
    // One exchange, the reply packet into `reply` (its size the capacity):
    // its length as the control block announced it, the packet whole and
    // its header the sensor's success for `opcode`.
    bool Exchange(const std::vector<uint8_t>& request, std::vector<uint8_t>* reply,
                  size_t* replyLength) {
        uint8_t block[kUsbcbSize];
        PackUsbcb(MakeRequestUsbcb(static_cast<uint32_t>(request.size())), block);
        if (!Bulk(0x01, block, kUsbcbSize) ||
            !Bulk(0x01, const_cast<uint8_t*>(request.data()), request.size()) ||
            !Bulk(0x81, block, kUsbcbSize)) {
            return false;
        }
        const size_t announced = ParseUsbcb(block).packetLength;
        if (announced > reply->size() || announced < codec::kPacketOverhead) {
            return false;
        }
        for (size_t at = 0; at < announced;) {
            const size_t piece = std::min<size_t>(announced - at, 65536);
            if (!Bulk(0x81, reply->data() + at, piece)) {
                return false;
            }
            at += piece;
        }
        const codec::PacketHeader header = codec::ParsePacketHeader(reply->data());
        *replyLength = announced;
        return header.magic == codec::kPacketMagic && header.status == 0 &&
               header.opcode == codec::ParsePacketHeader(request.data()).opcode &&
               header.payloadLength + codec::kPacketOverhead == announced;
    }

private:
    bool Bulk(uint8_t endpoint, uint8_t* data, size_t length) {
        int moved = 0;
        return libusb_bulk_transfer(m_Handle, endpoint, data, static_cast<int>(length), &moved,
                                    5000) == 0 &&
               moved == static_cast<int>(length);
    }
    libusb_context* m_Ctx = nullptr;
    libusb_device_handle* m_Handle = nullptr;
    bool m_Claimed = false;
};

// A request packet as the sensor expects it: header, payload, two zero
// trailer bytes.
std::vector<uint8_t> RequestPacket(uint32_t opcode, const std::vector<uint8_t>& payload) {
    codec::PacketHeader header;
    header.opcode = opcode;
    header.payloadLength = static_cast<uint32_t>(payload.size());
    std::vector<uint8_t> packet(codec::kPacketHeaderBytes);
    codec::PackPacketHeader(header, packet.data());
    packet.insert(packet.end(), payload.begin(), payload.end());
    packet.insert(packet.end(), {0, 0});
    return packet;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs `once` and adds its ms to `ms`.
template <typename F> bool Timed(F once, std::vector<double>* ms) {
    const double start = NowMs();
    if (!once()) {
        return false;
    }
    ms->push_back(NowMs() - start);
    return true;
}

// Runs `once` for about `seconds` (at least `minRuns` times); each run's ms.
template <typename F> bool Measure(double seconds, int minRuns, F once, std::vector<double>* ms) {
    const double end = NowMs() + seconds * 1000.0;
    while (static_cast<int>(ms->size()) < minRuns || NowMs() < end) {
        if (!Timed(once, ms)) {
            return false;
        }
    }
    return true;
}

// The same with a second measurement alternating run by run, each going
// first every other time; `other` adds its own ms (it may do untimed work
// around them).
template <typename F, typename G>
bool MeasurePaired(double seconds, int minRuns, F once, std::vector<double>* ms, G other) {
    const double end = NowMs() + seconds * 1000.0;
    while (static_cast<int>(ms->size()) < minRuns || NowMs() < end) {
        const bool otherFirst = ms->size() % 2 == 1;
        if ((otherFirst && !other()) || !Timed(once, ms) || (!otherFirst && !other())) {
            return false;
        }
    }
    return true;
}

// The bare libusb client's exchanges, each timed without the claim around it.
class LibusbFloor {
public:
    LibusbFloor(const std::string& name, uint32_t fileSize) : m_Reply(fileSize + 65536) {
        // File_Read names its file as the device API sends it: length with
        // the terminating zero, then the bytes.
        std::vector<uint8_t> named;
        codec::AppendLe32(named, static_cast<uint32_t>(name.size() + 1));
        named.insert(named.end(), name.begin(), name.end());
        named.push_back(0);
        m_ReadRequest = RequestPacket(176, named);
        // Get_Config asks for the whole record.
        std::vector<uint8_t> wanted;
        codec::AppendLe32(wanted, TARN_CONFIG_RECORD_SIZE);
        m_ConfigRequest = RequestPacket(73, wanted);
    }
    bool Open() { return m_Client.Open(); }
    bool Read() { return Exchange(m_ReadRequest, &m_ReadMs, &m_ReadReply); }
    bool Config() { return Exchange(m_ConfigRequest, &m_ConfigMs, &m_ConfigReply); }
    void Print() const {
        std::printf("floor_read median_ms %.4f runs %zu request %zu reply %zu\n", Median(m_ReadMs),
                    m_ReadMs.size(), m_ReadRequest.size(), m_ReadReply);
        std::printf("floor_config median_ms %.4f runs %zu request %zu reply %zu\n",
                    Median(m_ConfigMs), m_ConfigMs.size(), m_ConfigRequest.size(), m_ConfigReply);
    }

private:
    bool Exchange(const std::vector<uint8_t>& request, std::vector<double>* ms, size_t* length) {
        if (!m_Client.Claim()) {
            return false;
        }
        // The mock bus copies a reply into the client's buffer only where
        // the bytes differ from what the buffer holds: the same file read
        // into the buffer of the last read would move nothing. Cleared, the
        // buffer takes the whole reply, as it would from a real device.
        std::fill(m_Reply.begin(), m_Reply.end(), 0);
        const bool ok = Timed([&] { return m_Client.Exchange(request, &m_Reply, length); }, ms);
        m_Client.Release();
        return ok;
    }
    LibusbFloorClient m_Client;
    std::vector<uint8_t> m_Reply;
    std::vector<uint8_t> m_ReadRequest, m_ConfigRequest;
    std::vector<double> m_ReadMs, m_ConfigMs;
    size_t m_ReadReply = 0, m_ConfigReply = 0;
};

int RunRoute(const std::string& name, uint32_t fileSize, double seconds, bool libusbFloor) {
    std::unique_ptr<LibusbFloor> floor;
    if (libusbFloor) {
        floor = std::make_unique<LibusbFloor>(name, fileSize);
        if (!floor->Open()) {
            std::fprintf(stderr, "the libusb floor found no sensor to open\n");
            return 1;
        }
    }
    TarnConnection conn{};
    int status = Tarn_Open(&conn);
    if (status != GEN_OK) {
        std::fprintf(stderr, "Tarn_Open returned %d\n", status);
        return 1;
    }
    std::vector<unsigned char> data(fileSize + 65536);
    std::vector<double> readMs, configMs;
    const auto fileRead = [&] {
        TarnFileAttributes attrs{};
        status = Tarn_File_Read(&conn, name.c_str(), static_cast<int>(name.size() + 1), data.data(),
                                &attrs, static_cast<uint32_t>(data.size()));
        return status == GEN_OK && attrs.size == fileSize;
    };
    const auto getConfig = [&] {
        TarnConfigRecord config{};
        status = Tarn_Get_Config(&conn, &config);
        return status == GEN_OK;
    };
    bool ok =
        floor != nullptr
            ? MeasurePaired(seconds, 5, fileRead, &readMs, [&] { return floor->Read(); }) &&
                  MeasurePaired(seconds, 50, getConfig, &configMs, [&] { return floor->Config(); })
            : Measure(seconds, 5, fileRead, &readMs) && Measure(seconds, 50, getConfig, &configMs);
    // The mark an exchange that gave up before its reply came leaves.
    auto* transport = static_cast<ITransport*>(conn.link);
    char lockName[2048];
    uint32_t lockLength = 0;
    plat::MarkHandle mark = plat::kNoMark;
    if (ok && transport->GetLockName(&conn, lockName, &lockLength) && lockLength > 1) {
        mark = plat::OpenExchangeMark(lockName);
    }
    const std::string gaveUp =
        resync::Encode(resync::StreamPoint::Sent(), plat::UsbPipeInstance(conn.firstHandle));
    std::vector<double> resyncMs;
    const double end = NowMs() + seconds * 1000.0;
    while (ok && (resyncMs.size() < 50 || NowMs() < end)) {
        ok = plat::WriteExchangeMark(mark, gaveUp);
        const double start = NowMs();
        ok = ok && getConfig();
        resyncMs.push_back(NowMs() - start);
    }
    plat::CloseExchangeMark(mark);
    Tarn_Close(&conn);
    std::vector<double> connectionMs;
    ok = ok && Measure(
                   seconds, 50,
                   [&] {
                       TarnConnection c{};
                       status = Tarn_Open(&c);
                       if (status != GEN_OK) {
                           return false;
                       }
                       TarnConfigRecord config{};
                       status = Tarn_Get_Config(&c, &config);
                       Tarn_Close(&c);
                       return status == GEN_OK;
                   },
                   &connectionMs);
    if (!ok) {
        std::fprintf(stderr, "a device call returned %d%s\n", status,
                     floor != nullptr ? " (or the libusb floor failed)" : "");
        return 1;
    }
    if (floor != nullptr) {
        floor->Print();
    }
    std::printf("file_read median_ms %.4f runs %zu\n", Median(readMs), readMs.size());
    std::printf("get_config median_ms %.4f runs %zu\n", Median(configMs), configMs.size());
    std::printf("after_give_up median_ms %.4f runs %zu\n", Median(resyncMs), resyncMs.size());
    std::printf("connection median_ms %.4f runs %zu\n", Median(connectionMs), connectionMs.size());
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
    if (std::getenv("UMOCKDEV_DIR") != nullptr) {
        plat::UseFineTimerSlack();
    }
    const bool libusbFloor = argc == 6 && std::string(argv[5]) == "libusb-floor";
    if (mode == "route" && (argc == 5 || libusbFloor)) {
        return RunRoute(argv[2], Number(argv[3]), std::atof(argv[4]), libusbFloor);
    }
    if (mode == "echo" && argc == 3) {
        return RunEcho(Number(argv[2]));
    }
    if (mode == "floor" && argc == 4) {
        return RunFloor(Number(argv[2]), std::atof(argv[3]));
    }
    std::fprintf(stderr, "usage: corv_bench_usb route SENSORPATH FILESIZE SECONDS [libusb-floor]\n"
                         "       corv_bench_usb echo REPLYBYTES\n"
                         "       corv_bench_usb floor REQUESTBYTES SECONDS\n");
    return 2;
}
