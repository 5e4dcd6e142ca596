// The emulated device service on local stream sockets.
#include "ServiceServer.h"

#include "EmuFaults.h"
#include "codec/PacketHeader.h"
#include "codec/ServiceMessages.h"
#include "codec/usbcb.h"
#include "platform/Clock.h"
#include "platform/ServiceSocket.h"

#include <functional>
#include <mutex>

namespace {

// Answer to a describe request for a sensor the service does not have.
constexpr uint32_t kStatusNoSuchSensor = 1;

// Largest request packet a client may announce: a file write of 1 MiB with
// its header and name fits many times over; anything beyond is a broken peer.
constexpr uint32_t kMaxRequestPacket = 4 * 1024 * 1024;

// How often the serving loops look at the stop flag.
constexpr int kStopPollMs = 100;
// Time a client gets to finish a request it has started to send.
constexpr int kRequestRestMs = 5000;
// Limit handed to the socket write of one reply, so a client that stops reading cannot hold its
// session thread without end.
constexpr int kReplyWriteMs = 15000;

// Describe replies carry this base plus the sensor's number as serviceWordA: sensor 2 gets
// 0x5E000002.
constexpr uint32_t kServiceWordBase = 0x5E000000;

// An unknown word returns false and leaves *cut as it was.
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

// Sends all of reply, or only its first half when the service is told to
// break off in the middle; false when the connection is to be dropped.
bool SendReply(plat::SocketHandle c, const std::vector<uint8_t>& reply, bool cut) {
    int err = 0;
    // A cut reply of 9 bytes goes out as 4. The result is false even when those 4 were written,
    // because the caller ends the connection on false.
    const size_t n = cut ? reply.size() / 2 : reply.size();
    return plat::SocketWrite(c, reply.data(), n, kReplyWriteMs, &err) && !cut;
}

// Waits for the first byte of the next request; false when the peer closed,
// the connection failed or a stop was asked.
bool AwaitRequest(plat::SocketHandle c, const std::atomic<bool>& stop) {
    // The stop flag is the one way out with false here. It is looked at between waits of
    // kStopPollMs, so an idle connection notices a stop after about 100 ms.
    while (!stop) {
        if (plat::SocketReadable(c, kStopPollMs)) {
            return true;
        }
    }
    return false;
}

} // namespace

// One listening name with its sockets. The serving threads hold plain pointers to it, which stay
// valid while m_Pipes grows because the vector holds unique_ptrs and the Pipe itself does not
// move.
struct ServiceServer::Pipe {
    std::string name;
    plat::SocketHandle listener = plat::kNoSocket;
    plat::SocketHandle filler = plat::kNoSocket; // holds the only backlog place when busy
};

// The threads must be joined before the members go, since destroying a joinable std::thread ends
// the process. Calling Stop again after an explicit one finds both lists empty.
ServiceServer::~ServiceServer() {
    Stop();
}

// The pipe joins m_Pipes only once everything has worked. On failure the caller has nothing to
// undo for this name, and Stop will not see it.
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
        // The listener is already open and published at this point, and as the pipe is not in
        // m_Pipes yet, this is the one place that can release it.
        plat::SocketClose(pipe->listener);
        plat::SocketUnlink(name);
        return false;
    }
    m_Pipes.push_back(std::move(pipe));
    return true;
}

// Opens the main pipe, then one pipe for each sensor that has settings, with a thread for each
// pipe that is not busy. The options are stored before the first thread starts, since the serving
// threads read them without a lock; they must not change until Stop has returned.
bool ServiceServer::Start(const ServiceOptions& options, ExchangeLog* log, std::string* error) {
    m_Options = options;
    m_Log = log;
    m_Stop = false;
    if (!OpenPipe(corv_service::kMainPipeName, m_Options.mainBusy, error)) {
        return false;
    }
    // A busy pipe gets no thread: nobody accepts on it, so its filled backlog stays full.
    if (!m_Options.mainBusy) {
        m_Threads.emplace_back(&ServiceServer::ServeMain, this, m_Pipes.back().get());
    }
    for (const ServiceSensor& sensor : m_Options.sensors) {
        // Sensors without settings are reached over USB and have no pipe. With sensorMissing set
        // the others are skipped as well, although AnswerMain still reports their pipe names, so a
        // client is sent to a name that was never created.
        if (sensor.sensorSettings == nullptr || m_Options.sensorMissing) {
            continue;
        }
        if (!OpenPipe(sensor.sensorSettings->name, m_Options.sensorBusy, error)) {
            // The main pipe and earlier sensors may be serving by now, so a late failure has to
            // take them all down.
            Stop();
            return false;
        }
        if (!m_Options.sensorBusy) {
            m_Threads.emplace_back(&ServiceServer::ServeSensor, this, m_Pipes.back().get(),
                                   sensor.sensorSettings);
        }
    }
    return true;
}

// The order matters: raise the flag, join the threads, and only then close the sockets, because
// AcceptLoop uses the listener until its thread ends. A session in the middle of a request
// finishes or times out first, so Stop can take longer than one poll.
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
    if (m_Log != nullptr && m_Log->IsOpen()) {
        m_Log->Write(line);
    }
}

// Runs on the pipe's own thread and returns only after a stop, once every session has been joined.
// Callers rely on that to lend their locals to the sessions.
void ServiceServer::AcceptLoop(Pipe* pipe, const std::function<void(plat::SocketHandle)>& serve) {
    // Every connection gets its own thread, so one client that keeps its
    // pipe open (a tool between open and close) does not hold up the others.
    struct Session {
        std::thread thread;
        // Held by shared_ptr because Session objects move when the vector grows or erases, while
        // the thread needs a flag that stays in one place.
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Session> sessions;
    while (!m_Stop) {
        for (auto s = sessions.begin(); s != sessions.end();) {
            // Only sessions that have raised their flag are joined here, so the join does not keep
            // new clients waiting. erase returns the next element, which is why the iterator
            // advances only in the other branch.
            if (*s->done) {
                s->thread.join();
                s = sessions.erase(s);
            } else {
                ++s;
            }
        }
        // The timeout lets the loop come round without any client, both to see the stop flag and
        // to clear finished sessions.
        plat::SocketHandle c = plat::SocketAccept(pipe->listener, kStopPollMs);
        if (c == plat::kNoSocket) {
            continue;
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The socket is captured by value and serve by reference. The reference holds because all
        // sessions are joined before AcceptLoop returns. The flag is raised last, after the socket
        // is closed.
        sessions.push_back({std::thread([c, done, &serve] {
                                serve(c);
                                plat::SocketClose(c);
                                *done = true;
                            }),
                            done});
    }
    // The sessions watch the same stop flag, so those still open are on their way out when this
    // waits for them.
    for (Session& s : sessions) {
        s.thread.join();
    }
}

void ServiceServer::ServeMain(Pipe* pipe) {
    // A connection may carry any number of fixed-size requests, one after the other. It ends on a
    // stop, on a request not completely read within kRequestRestMs, or when AnswerMain returns
    // false.
    AcceptLoop(pipe, [this](plat::SocketHandle c) {
        while (AwaitRequest(c, m_Stop)) {
            uint8_t request[corv_service::kRequestSize];
            size_t got = 0;
            int err = 0;
            if (!plat::SocketRead(c, request, sizeof request, kRequestRestMs, &got, &err) ||
                !AnswerMain(c, request)) {
                return;
            }
        }
    });
}

// Builds one reply per request code, and the cut setting breaks only the reply it names. False
// ends the connection, either after a cut or failed send or at once for an unknown code.
bool ServiceServer::AnswerMain(plat::SocketHandle c, const uint8_t* request) {
    const corv_service::Request r = corv_service::ParseRequest(request);
    Log("service main code=" + std::to_string(r.code) + " argument=" + std::to_string(r.argument) +
        " caller=" + r.caller);

    const size_t count = m_Options.sensors.size();
    // Sensor numbers start at 0. With two sensors, argument 2 gives a null pointer, and each
    // branch that uses the sensor has to deal with that.
    const ServiceSensor* sensor = r.argument < count ? &m_Options.sensors[r.argument] : nullptr;
    std::vector<uint8_t> reply;
    bool cut = false;
    switch (r.code) {
    case corv_service::kCountSensors:
        reply.resize(corv_service::kCountReplySize);
        corv_service::PackCountReply(static_cast<uint32_t>(count), reply.data());
        cut = m_Options.cut == ServiceCut::Count;
        break;
    case corv_service::kDescribeSensor: {
        corv_service::DescribeReply d{};
        if (sensor != nullptr) {
            // A USB sensor reports the index the client opens, the others their number at the
            // service. If the first sensor was given as 1:4, it has number 0 but sensorIndex 4.
            const bool usb = sensor->linkType < 3 && sensor->usbIndex >= 0;
            d.serviceWordA = kServiceWordBase + r.argument;
            d.sensorIndex = usb ? static_cast<uint32_t>(sensor->usbIndex) : r.argument;
            d.linkType = sensor->linkType;
            d.status = m_Options.describeStatus;
        } else {
            // A number out of range still gets a full reply, its other fields zero. A status set
            // with --service-status wins; otherwise it is kStatusNoSuchSensor, so that 0 is never
            // answered for a missing sensor.
            d.status =
                m_Options.describeStatus != 0 ? m_Options.describeStatus : kStatusNoSuchSensor;
        }
        reply.resize(corv_service::kDescribeReplySize);
        corv_service::PackDescribeReply(d, reply.data());
        cut = m_Options.cut == ServiceCut::Describe;
        break;
    }
    case corv_service::kSensorNames: {
        corv_service::NamesReply n;
        // Only sensors with their own pipe have settings. For a USB sensor or an unknown number
        // the reply is packed from the untouched NamesReply.
        if (sensor != nullptr && sensor->sensorSettings != nullptr) {
            n.serviceText = "Emulated sensor " + std::to_string(r.argument);
            n.pipeName = sensor->sensorSettings->name;
        }
        reply.resize(corv_service::kNamesReplySize);
        corv_service::PackNamesReply(n, reply.data());
        cut = m_Options.cut == ServiceCut::Names;
        break;
    }
    default:
        // An unknown code gets no reply at all; the client just sees the connection close.
        return false;
    }
    return SendReply(c, reply, cut);
}

// One state serves all connections of the pipe, so what one client changes in the model is there
// for the next. It lives on this stack, and the sessions may refer to it because AcceptLoop joins
// them before it returns.
void ServiceServer::ServeSensor(Pipe* pipe, SensorSettings* sensorSettings) {
    SensorState state;
    state.sensorSettings = sensorSettings;
    state.model.reset(new FirmwareModel(sensorSettings->firmware));
    state.faults = sensorSettings->faults;
    AcceptLoop(pipe, [this, pipe, &state](plat::SocketHandle c) {
        while (AwaitRequest(c, m_Stop) && SensorExchange(c, pipe->name, &state)) {
        }
    });
}

// A request is a control block with the packet length, followed by the packet; the reply has the
// same form. Returns whether the connection may go on to another request.
bool ServiceServer::SensorExchange(plat::SocketHandle c, const std::string& name,
                                   SensorState* state) {
    uint8_t cb[kUsbcbSize];
    size_t got = 0;
    int err = 0;
    if (!plat::SocketRead(c, cb, sizeof cb, kRequestRestMs, &got, &err)) {
        return false;
    }
    const uint32_t length = ParseUsbcb(cb).packetLength;
    // Checked before the buffer is allocated, so the announced length cannot ask for more than 4
    // MiB; exactly 4194304 still passes. The connection must end here, since the unread packet
    // would otherwise be taken for the next control block.
    if (length > kMaxRequestPacket) {
        Log("service " + name + " op=-1 len=" + std::to_string(length) +
            " reply=none error=too-long");
        return false;
    }
    std::vector<uint8_t> request(length);
    if (!plat::SocketRead(c, request.data(), length, kRequestRestMs, &got, &err)) {
        return false;
    }
    const int64_t opcode = codec::PacketOpcode(request.data(), request.size());
    FaultedAnswer result;
    {
        // One sensor answers one request at a time, whoever sent it.
        std::lock_guard<std::mutex> hold(state->mutex);
        result = AnswerUnderFaults(*state->model, state->faults, request.data(), request.size());
        // The model is replaced under the same lock as the answer, so no other session can reach
        // the old one in between. The reply already computed is still sent.
        if (result.reset) {
            // The service owns the sensor and keeps its pipe while the sensor
            // restarts; the sensor comes back in its power-on state.
            state->model.reset(new FirmwareModel(state->sensorSettings->firmware));
        }
    }
    const FaultOutcome& fault = result.fault;
    std::vector<uint8_t>& reply = result.reply;
    // Waits after the lock is released: a delayed reply holds up its own client while other
    // connections to the sensor are still answered.
    if (fault.delayMs > 0) {
        plat::SleepMs(fault.delayMs);
    }
    const std::string prefix =
        "service " + name + " op=" + std::to_string(opcode) + " len=" + std::to_string(length);
    const std::string answered = " answer=" + result.answer;
    // The client gets nothing, yet the connection stays open and its next request is served as
    // usual.
    if (fault.drop) {
        Log(prefix + " reply=dropped" + answered + " faults=" + fault.Describe());
        return true;
    }
    uint32_t announced = 0;
    // The length in the control block comes from ShapeReply, not from the size of the reply, so a
    // fault rule can announce something other than what follows.
    ShapeReply(fault, &reply, &announced);
    std::vector<uint8_t> framed(kUsbcbSize);
    usbcb answer;
    answer.packetLength = announced;
    PackUsbcb(answer, framed.data());
    framed.insert(framed.end(), reply.begin(), reply.end());
    // Cutting sends the control block and part of the packet, then drops the
    // line.
    const bool cut = m_Options.cut == ServiceCut::Sensor;
    if (cut) {
        // The control block stays whole and half the packet follows: for a 9-byte reply the client
        // is told the announced length but receives 4 packet bytes.
        framed.resize(kUsbcbSize + reply.size() / 2);
    }
    Log(prefix + " reply=" + (cut ? "cut" : std::to_string(reply.size())) + answered +
        " faults=" + fault.Describe());
    // The frame was already shortened above, so SendReply must not halve it again and gets false.
    // The cut then ends the connection through the return value.
    return SendReply(c, framed, false) && !cut;
}

namespace {

// Ties the service to the emulator's modes: ParseOption collects settings in m_Options, Start
// hands them to the server in one go, and Stop passes through. Options parsed after Start would
// not start anything new.
class ServiceMode : public EmuMode {
public:
    const char* Help() const override {
        return "  Device service (the sensor options that follow --service-sensor apply to it):\n"
               "    --service                   serve the main pipe CorvDeviceServiceMainPipe\n"
               "                                (no sensors unless --service-sensor)\n"
               "    --service-sensor LINK[:ARG] add a service sensor. LINK 0-2: the client opens\n"
               "                                it over USB at index ARG (default: its number at\n"
               "                                the service); LINK 3+: served on its own pipe ARG\n"
               "                                (default CorvSensor<number>)\n"
               "    --service-status N          status answered to every describe request\n"
               "    --service-busy main|sensor  all instances of the main / sensor pipes taken\n"
               "    --service-missing-pipe      report sensor pipes but never create them\n"
               "    --service-cut count|describe|names|sensor\n"
               "                                drop the connection halfway through that reply\n";
    }

    bool ParseOption(int argc, char** argv, int* i, EmuSetup& setup, std::string* error) override {
        const std::string opt = argv[*i];
        // Claims everything that begins with --service, so a mistyped option is reported here as
        // unknown instead of being offered elsewhere.
        if (opt.rfind("--service", 0) != 0) {
            return false;
        }
        // Any option of this family switches the service on; --service itself is needed only when
        // no other one is given.
        m_Options.enabled = true;
        if (opt == "--service") {
            return true;
        }
        if (opt == "--service-missing-pipe") {
            m_Options.sensorMissing = true;
            return true;
        }
        if (*i + 1 >= argc) {
            *error = opt + " needs a value";
            return true;
        }
        const std::string value = argv[++*i];
        long long n = 0;
        if (opt == "--service-sensor") {
            if (!AddSensor(value, setup)) {
                *error = "bad --service-sensor value: " + value;
            }
        } else if (opt == "--service-status") {
            if (!ParseEmuNumber(value, 0, 0xFFFFFFFFLL, &n)) {
                *error = "bad --service-status value: " + value;
            }
            m_Options.describeStatus = static_cast<uint32_t>(n);
        } else if (opt == "--service-busy") {
            if (value == "main") {
                m_Options.mainBusy = true;
            } else if (value == "sensor") {
                m_Options.sensorBusy = true;
            } else {
                *error = "bad --service-busy value: " + value;
            }
        } else if (opt == "--service-cut") {
            if (!ParseCut(value, &m_Options.cut)) {
                *error = "bad --service-cut value: " + value;
            }
        } else {
            *error = "unknown option: " + opt;
        }
        return true;
    }

    bool Start(EmuSetup& setup, std::string* error) override {
        // Without a --service option this mode succeeds and opens nothing. Stop is harmless then
        // too, as the server has no threads or pipes.
        if (!m_Options.enabled) {
            return true;
        }
        return m_Server.Start(m_Options, &setup.log, error);
    }

    void Stop() override { m_Server.Stop(); }

private:
    // LINK[:ARG]: for LINK 0-2 ARG is the USB index, for 3+ the pipe name.
    bool AddSensor(const std::string& text, EmuSetup& setup) {
        const size_t colon = text.find(':');
        const bool hasArg = colon != std::string::npos;
        const std::string arg = hasArg ? text.substr(colon + 1) : std::string();
        long long link = 0;
        // Without a colon the count is npos and the whole text is the link number; "3:Left" gives
        // link 3 and the pipe name Left.
        if (!ParseEmuNumber(text.substr(0, colon), 0, 0xFFFFFFFFLL, &link)) {
            return false;
        }
        ServiceSensor sensor;
        sensor.linkType = static_cast<uint32_t>(link);
        // Taken before the push, this is the number the sensor will have at the service. It is
        // also the default: "1" given as the third sensor means USB index 2, "3" means pipe
        // CorvSensor2.
        const size_t number = m_Options.sensors.size();
        if (link < 3) {
            long long index = static_cast<long long>(number);
            // The limit is the largest int32_t, so the cast below cannot turn an index negative,
            // which AnswerMain would treat as having no USB index.
            if (hasArg && !ParseEmuNumber(arg, 0, 0x7FFFFFFF, &index)) {
                return false;
            }
            sensor.usbIndex = static_cast<int32_t>(index);
        } else {
            std::string name = hasArg ? arg : "CorvSensor" + std::to_string(number);
            std::string path;
            // Only the verdict counts, the path is not used: a name that cannot be published is
            // refused while parsing, before a sensor is added to the setup.
            if (!plat::SocketPathForName(name, &path)) {
                return false;
            }
            // Just the pointer is kept, and ServeSensor reads through it on its own thread, so the
            // settings must outlive the server's run.
            sensor.sensorSettings = setup.AddSensor("service", name);
        }
        m_Options.sensors.push_back(sensor);
        return true;
    }

    ServiceOptions m_Options;
    ServiceServer m_Server;
};

// A static instance rather than a heap one, so the mode and its server are
// torn down at exit instead of showing up as leaks.
ServiceMode g_ServiceMode;
// The bool exists so that registration runs during static initialisation. It has to stay below
// g_ServiceMode, because objects in one source file are initialised from top to bottom.
const bool g_ServiceModeRegistered = RegisterEmuMode(&g_ServiceMode);

} // namespace
