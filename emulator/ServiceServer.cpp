// The emulated device service on local stream sockets.
#include "ServiceServer.h"

#include "platform/ServiceSocket.h"
#include "transport/usbcb.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

namespace {

constexpr const char* kMainPipeName = "CorvDeviceServiceMainPipe";

constexpr size_t kRequestSize = 264;
constexpr size_t kCountReplySize = 264;
constexpr size_t kDescribeReplySize = 2356;
constexpr size_t kNamesReplySize = 520;
constexpr size_t kNameTextSize = 260;
constexpr size_t kStatusOffset = 2352;

// Answer to a describe request for a sensor the service does not have.
constexpr uint32_t kStatusNoSuchSensor = 1;

// Largest request packet a client may announce: a file write of 1 MiB with
// its header and name fits many times over; anything beyond is a broken peer.
constexpr uint32_t kMaxRequestPacket = 4 * 1024 * 1024;

// How often the serving loops look at the stop flag.
constexpr int kStopPollMs = 100;
// Time a client gets to finish a request it has started to send.
constexpr int kRequestRestMs = 5000;
constexpr int kReplyWriteMs = 15000;

constexpr uint32_t kServiceWordBase = 0x5E000000;

void PutWord(uint8_t* at, uint32_t value) {
    for (int b = 0; b < 4; ++b) {
        at[b] = static_cast<uint8_t>(value >> (8 * b));
    }
}

uint32_t GetWord(const uint8_t* at) {
    uint32_t value = 0;
    for (int b = 0; b < 4; ++b) {
        value |= static_cast<uint32_t>(at[b]) << (8 * b);
    }
    return value;
}

void PutText(uint8_t* at, const std::string& text) {
    std::memcpy(at, text.data(), text.size() < kNameTextSize ? text.size() : kNameTextSize - 1);
}

bool ParseNumber(const std::string& text, long long* out) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (*end != '\0') {
        return false;
    }
    *out = v;
    return true;
}

bool ParseSensor(const std::string& text, ServiceSensor* sensor) {
    const size_t colon = text.find(':');
    long long link = 0;
    if (!ParseNumber(text.substr(0, colon), &link) || link < 0 || link > 0xFFFFFFFFLL) {
        return false;
    }
    sensor->linkType = static_cast<uint32_t>(link);
    if (colon == std::string::npos) {
        return true;
    }
    const std::string arg = text.substr(colon + 1);
    if (link < 3) {
        long long index = 0;
        if (!ParseNumber(arg, &index) || index < 0 || index > 0x7FFFFFFF) {
            return false;
        }
        sensor->usbIndex = static_cast<int32_t>(index);
        return true;
    }
    sensor->pipeName = arg;
    return !arg.empty();
}

bool ParseCut(const std::string& text, ServiceCut* cut) {
    static const struct {
        const char* name;
        ServiceCut cut;
    } kCuts[] = {{"count", ServiceCut::Count},
                 {"describe", ServiceCut::Describe},
                 {"names", ServiceCut::Names},
                 {"sensor", ServiceCut::Sensor}};
    for (const auto& c : kCuts) {
        if (text == c.name) {
            *cut = c.cut;
            return true;
        }
    }
    return false;
}

std::string SensorPipeName(const ServiceSensor& sensor, size_t number) {
    return sensor.pipeName.empty() ? "CorvSensor" + std::to_string(number) : sensor.pipeName;
}

// Sends all of reply, or only its first half when the service is told to
// break off in the middle; false when the connection is to be dropped.
bool SendReply(plat::SocketHandle c, const std::vector<uint8_t>& reply, bool cut) {
    int err = 0;
    const size_t n = cut ? reply.size() / 2 : reply.size();
    return plat::SocketWrite(c, reply.data(), n, kReplyWriteMs, &err) && !cut;
}

// Waits for the first byte of the next request; false when the peer closed,
// the connection failed or a stop was asked.
bool AwaitRequest(plat::SocketHandle c, const std::atomic<bool>& stop) {
    while (!stop) {
        if (plat::SocketReadable(c, kStopPollMs)) {
            return true;
        }
    }
    return false;
}

} // namespace

struct ServiceServer::Pipe {
    std::string name;
    plat::SocketHandle listener = plat::kNoSocket;
    plat::SocketHandle filler = plat::kNoSocket; // holds the only backlog place when busy
};

bool ParseServiceOption(int argc, char** argv, int* i, ServiceOptions* options,
                        std::string* error) {
    const std::string opt = argv[*i];
    if (opt.rfind("--service", 0) != 0) {
        return false;
    }
    options->enabled = true;
    if (opt == "--service") {
        return true;
    }
    if (opt == "--service-missing-pipe") {
        options->sensorMissing = true;
        return true;
    }
    if (opt == "--service-empty-reply") {
        options->emptyReplies = true;
        return true;
    }
    if (*i + 1 >= argc) {
        *error = opt + " needs a value";
        return true;
    }
    const std::string value = argv[++*i];
    long long number = 0;
    if (opt == "--service-sensor") {
        ServiceSensor sensor;
        if (!ParseSensor(value, &sensor)) {
            *error = "bad --service-sensor value: " + value;
        }
        options->sensors.push_back(sensor);
    } else if (opt == "--service-status") {
        if (!ParseNumber(value, &number) || number < 0 || number > 0xFFFFFFFFLL) {
            *error = "bad --service-status value: " + value;
        }
        options->describeStatus = static_cast<uint32_t>(number);
    } else if (opt == "--service-busy") {
        if (value == "main") {
            options->mainBusy = true;
        } else if (value == "sensor") {
            options->sensorBusy = true;
        } else {
            *error = "bad --service-busy value: " + value;
        }
    } else if (opt == "--service-cut") {
        if (!ParseCut(value, &options->cut)) {
            *error = "bad --service-cut value: " + value;
        }
    } else if (opt == "--service-log") {
        options->logFile = value;
    } else {
        *error = "unknown option: " + opt;
    }
    return true;
}

const char* ServiceOptionsHelp() {
    return "  --service                   run a device service on the main pipe\n"
           "                              (one sensor of link type 3 unless --service-sensor)\n"
           "  --service-sensor LINK[:ARG] add a service sensor; LINK 0-2 is opened over USB\n"
           "                              at index ARG (default: its number), LINK 3+ on its\n"
           "                              own pipe ARG (default: CorvSensor<number>)\n"
           "  --service-status N          status answered to every describe request\n"
           "  --service-busy main|sensor  all instances of the main / sensor pipes are taken\n"
           "  --service-missing-pipe      report sensor pipes but never create them\n"
           "  --service-empty-reply       sensor pipes answer with a control block for 0 bytes\n"
           "  --service-cut count|describe|names|sensor\n"
           "                              drop the connection halfway through that reply\n"
           "  --service-log FILE          append one line per main-pipe request\n";
}

ServiceServer::~ServiceServer() {
    Stop();
}

bool ServiceServer::OpenPipe(const std::string& name, bool busy, std::string* error) {
    auto pipe = std::make_unique<Pipe>();
    pipe->name = name;
    int err = 0;
    // A busy pipe listens with no room to queue and fills its one place
    // itself, so every client connect finds all instances taken.
    if (!plat::SocketListen(name, busy ? 0 : 16, &pipe->listener, &err)) {
        *error = "cannot create pipe " + name + ": error " + std::to_string(err);
        return false;
    }
    if (busy && plat::SocketTryConnect("\\\\.\\PIPE\\" + name, &pipe->filler, &err) !=
                    plat::SocketConnect::Ok) {
        *error = "cannot fill pipe " + name + ": error " + std::to_string(err);
        plat::SocketClose(pipe->listener);
        plat::SocketUnlink(name);
        return false;
    }
    m_Pipes.push_back(std::move(pipe));
    return true;
}

bool ServiceServer::Start(const ServiceOptions& options, const FirmwareModel::Options& firmware,
                          std::string* error) {
    m_Options = options;
    m_Firmware = firmware;
    if (m_Options.sensors.empty()) {
        m_Options.sensors.push_back(ServiceSensor());
    }
    m_Stop = false;
    if (!OpenPipe(kMainPipeName, m_Options.mainBusy, error)) {
        return false;
    }
    if (!m_Options.mainBusy) {
        m_Threads.emplace_back(&ServiceServer::ServeMain, this, m_Pipes.back().get());
    }
    for (size_t n = 0; n < m_Options.sensors.size(); ++n) {
        const ServiceSensor& sensor = m_Options.sensors[n];
        if (sensor.linkType < 3 || m_Options.sensorMissing) {
            continue;
        }
        if (!OpenPipe(SensorPipeName(sensor, n), m_Options.sensorBusy, error)) {
            Stop();
            return false;
        }
        if (!m_Options.sensorBusy) {
            m_Threads.emplace_back(&ServiceServer::ServeSensor, this, m_Pipes.back().get(), n);
        }
    }
    return true;
}

void ServiceServer::Stop() {
    m_Stop = true;
    for (std::thread& t : m_Threads) {
        t.join();
    }
    m_Threads.clear();
    for (auto& pipe : m_Pipes) {
        plat::SocketClose(pipe->filler);
        plat::SocketClose(pipe->listener);
        plat::SocketUnlink(pipe->name);
    }
    m_Pipes.clear();
}

void ServiceServer::Log(const std::string& line) {
    if (m_Options.logFile.empty()) {
        return;
    }
    static std::mutex logMutex;
    std::lock_guard<std::mutex> hold(logMutex);
    std::ofstream out(m_Options.logFile, std::ios::app);
    out << line << '\n';
}

void ServiceServer::ServeMain(Pipe* pipe) {
    while (!m_Stop) {
        plat::SocketHandle c = plat::SocketAccept(pipe->listener, kStopPollMs);
        if (c == plat::kNoSocket) {
            continue;
        }
        while (AwaitRequest(c, m_Stop)) {
            uint8_t request[kRequestSize];
            size_t got = 0;
            int err = 0;
            if (!plat::SocketRead(c, request, sizeof request, kRequestRestMs, &got, &err) ||
                !AnswerMain(c, request)) {
                break;
            }
        }
        plat::SocketClose(c);
    }
}

bool ServiceServer::AnswerMain(plat::SocketHandle c, const uint8_t* request) {
    const uint32_t code = GetWord(request);
    const uint32_t argument = GetWord(request + 4);
    const char* caller = reinterpret_cast<const char*>(request + 8);
    Log("code=" + std::to_string(code) + " argument=" + std::to_string(argument) +
        " caller=" + std::string(caller, strnlen(caller, kRequestSize - 8)));

    const size_t count = m_Options.sensors.size();
    std::vector<uint8_t> reply;
    bool cut = false;
    switch (code) {
    case 0:
        reply.assign(kCountReplySize, 0);
        PutWord(reply.data() + 4, static_cast<uint32_t>(count));
        cut = m_Options.cut == ServiceCut::Count;
        break;
    case 2:
        reply.assign(kDescribeReplySize, 0);
        if (argument < count) {
            const ServiceSensor& s = m_Options.sensors[argument];
            const uint32_t index =
                s.linkType < 3 && s.usbIndex >= 0 ? static_cast<uint32_t>(s.usbIndex) : argument;
            PutWord(reply.data(), kServiceWordBase + argument);
            PutWord(reply.data() + 4, index);
            PutWord(reply.data() + 8, s.linkType);
            PutWord(reply.data() + kStatusOffset, m_Options.describeStatus);
        } else {
            PutWord(reply.data() + kStatusOffset,
                    m_Options.describeStatus != 0 ? m_Options.describeStatus : kStatusNoSuchSensor);
        }
        cut = m_Options.cut == ServiceCut::Describe;
        break;
    case 1:
        reply.assign(kNamesReplySize, 0);
        if (argument < count) {
            PutText(reply.data(), "Emulated sensor " + std::to_string(argument));
            PutText(reply.data() + kNameTextSize,
                    SensorPipeName(m_Options.sensors[argument], argument));
        }
        cut = m_Options.cut == ServiceCut::Names;
        break;
    default:
        return false;
    }
    return SendReply(c, reply, cut);
}

void ServiceServer::ServeSensor(Pipe* pipe, size_t number) {
    FirmwareModel::Options firmware = m_Firmware;
    firmware.serialNumber += static_cast<uint32_t>(number);
    FirmwareModel model(firmware);
    std::vector<uint8_t> request;
    while (!m_Stop) {
        plat::SocketHandle c = plat::SocketAccept(pipe->listener, kStopPollMs);
        if (c == plat::kNoSocket) {
            continue;
        }
        while (AwaitRequest(c, m_Stop)) {
            uint8_t cb[kUsbcbSize];
            size_t got = 0;
            int err = 0;
            if (!plat::SocketRead(c, cb, sizeof cb, kRequestRestMs, &got, &err)) {
                break;
            }
            const uint32_t length = ParseUsbcb(cb).packetLength;
            if (length > kMaxRequestPacket) {
                break;
            }
            request.resize(length);
            if (!plat::SocketRead(c, request.data(), length, kRequestRestMs, &got, &err)) {
                break;
            }
            std::vector<uint8_t> reply;
            if (!m_Options.emptyReplies) {
                reply = model.Handle(request.data(), request.size());
            }
            // The service owns the sensor and keeps its pipe across a restart.
            model.TakeResetRequest();
            std::vector<uint8_t> framed(kUsbcbSize);
            usbcb answer;
            answer.packetLength = static_cast<uint32_t>(reply.size());
            PackUsbcb(answer, framed.data());
            framed.insert(framed.end(), reply.begin(), reply.end());
            if (m_Options.cut == ServiceCut::Sensor) {
                // Control block and part of the packet, then the line drops.
                framed.resize(kUsbcbSize + reply.size() / 2);
                SendReply(c, framed, false);
                break;
            }
            if (!SendReply(c, framed, false)) {
                break;
            }
        }
        plat::SocketClose(c);
    }
}
