// The serial mode of the emulator: each --serial COMn becomes a
// pseudo-terminal published as <root>/serial/COMn, on which the sensor plays
// its side of the XModem framing (or, with --nx, the length framing) with
// the same XModem and SerialCom classes the host uses.
//
// The sensor's port is one end of an inner pseudo-terminal; a relay thread
// carries the bytes between it and the published line, and is where line
// noise happens (a corrupted reply block, a lost ACK), so the sensor code
// itself stays the plain protocol.
//
// Exchange log lines, one per exchange:
//   serial COMn op=OPCODE len=LENGTH reply=BYTES|dropped|none result=R faults=...
// where R is the result of the sensor's XModem send (or 1/0 for --nx) and
// faults also names line noise applied ("noise-block", "lose-ack").
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "EmuModes.h"
#include "codec/Bytes.h"
#include "codec/PacketHeader.h"
#include "codec/XModemBlock.h"
#include "platform/Clock.h"
#include "platform/Pty.h"
#include "transport/serial/SerialCom.h"
#include "transport/serial/XModem.h"

namespace {

using namespace xmodem;

// Requests up to the host's largest (1 MiB of file data plus its header)
// with room to spare; anything longer is a broken stream.
constexpr uint32_t kMaxRequestBytes = 2u << 20;
constexpr uint32_t kXModemWriteConstant = 130;
constexpr uint32_t kFramedWriteConstant = 100;
constexpr int kRelayTickMs = 50;
constexpr uint32_t kSensorAnswerWaitMs = 1000;

enum class Phase { Idle, Request, Reply };

// Line noise of one sensor. The rules reuse the fault plan's OP[:COUNT]
// syntax and counting; only whether a rule matched matters here.
struct NoisePlan {
    FaultPlan corruptReplyBlock; // --noise-block OP[:N]
    FaultPlan loseRequestAck;    // --lose-ack OP[:N]
};

class SerialSensor {
public:
    SerialSensor(SensorSettings* sensorSettings, NoisePlan* noise, ExchangeLog* log,
                 const std::atomic<bool>* stop)
        : m_Settings(sensorSettings), m_Noise(noise), m_Log(log), m_Stop(stop),
          m_Model(new FirmwareModel(sensorSettings->firmware)) {
        for (const std::string& f : sensorSettings->flags) {
            m_Framed = m_Framed || f == "--nx";
        }
    }

    ~SerialSensor() { Join(); }

    bool Start(std::string* error) {
        int e = 0;
        m_Line.reset(plat::Pty::Create(m_Settings->name, e));
        if (!m_Line) {
            *error = "cannot publish the serial line " + m_Settings->name + " (error " +
                     std::to_string(e) + ")";
            return false;
        }
        m_Inner.reset(plat::Pty::Create("", e));
        if (!m_Inner) {
            *error = "cannot open the sensor's inner line (error " + std::to_string(e) + ")";
            return false;
        }
        SerialCom& port = m_XModem.Port();
        port.AttachPort(&m_Inner->Controller(), false);
        port.SetTimeouts(m_Framed ? kFramedWriteConstant : kXModemWriteConstant);
        // The host's receiver purges its input (one empty read, ~200 ms)
        // before it refuses a bad block; a sensor that gave up on the answer
        // after the host's own 200 ms would send the block again into that
        // purge. The sensor waits longer, as a patient XModem peer does.
        plat::SerialTimeouts t;
        m_Inner->Controller().GetTimeouts(t);
        t.readTotalConstant = kSensorAnswerWaitMs;
        m_Inner->Controller().SetTimeouts(t);
        m_RelayThread = std::thread([this] { Relay(); });
        m_ServeThread = std::thread([this] { m_Framed ? ServeFramed() : ServeXModem(); });
        return true;
    }

    void Join() {
        if (m_ServeThread.joinable()) {
            m_ServeThread.join();
        }
        if (m_RelayThread.joinable()) {
            m_RelayThread.join();
        }
    }

private:
    // ---- the sensor ----

    // Waits for two of `signal` in a row; false when stopped.
    bool WaitForSignal(uint8_t signal) {
        SerialCom& port = m_XModem.Port();
        int seen = 0;
        plat::SerialPort* line = &m_Inner->Controller();
        while (!m_Stop->load()) {
            uint8_t b;
            // Idle: look at the stop flag often, read only what is there.
            if (plat::SerialPort::WaitReadable(&line, 1, kRelayTickMs) <= 0 || !port.ReadByte(b)) {
                continue;
            }
            seen = (b == signal) ? seen + 1 : 0;
            if (seen == 2) {
                return true;
            }
        }
        return false;
    }

    // The reply the firmware gives, shaped by the fault rules.
    // *answer describes the reply as the firmware gave it, before shaping.
    std::vector<uint8_t> Answer(const uint8_t* request, size_t length, FaultOutcome& fault,
                                uint32_t* announced, bool* reset, std::string* answer) {
        FaultedAnswer answered = AnswerUnderFaults(*m_Model, m_Settings->faults, request, length);
        fault = answered.fault;
        std::vector<uint8_t> reply = std::move(answered.reply);
        *answer = answered.answer;
        *reset = answered.reset;
        if (fault.delayMs > 0) {
            SleepUnlessStopped(fault.delayMs);
        }
        ShapeReply(fault, &reply, announced);
        return reply;
    }

    void ServeXModem() {
        SerialCom& port = m_XModem.Port();
        std::vector<uint8_t> request(kMaxRequestBytes);
        while (WaitForSignal(NAK)) {
            m_Phase = Phase::Request;
            const int received = m_XModem.Receive(request.data(), kMaxRequestBytes);
            if (received < int(kBlockData)) {
                m_Phase = Phase::Idle;
                Write("op=-1 len=-1 reply=none result=" + std::to_string(received) +
                      " error=request-not-received");
                continue;
            }
            // The transfer pads to whole blocks; the header says how much is
            // the packet.
            size_t length = size_t(received);
            if (length >= codec::kPacketOverhead) {
                const uint64_t announced =
                    uint64_t(codec::GetLe32(request.data() + codec::kPayloadLengthOffset)) +
                    codec::kPacketOverhead;
                length = size_t(std::min<uint64_t>(announced, length));
            }
            FaultOutcome fault;
            uint32_t announced = 0;
            bool reset = false;
            std::string answer;
            std::vector<uint8_t> reply =
                Answer(request.data(), length, fault, &announced, &reset, &answer);
            const std::string head =
                "op=" + std::to_string(codec::PacketOpcode(request.data(), length)) +
                " len=" + std::to_string(length);
            if (fault.drop || m_Stop->load()) {
                m_Phase = Phase::Idle;
                Write(head + " reply=dropped result=0 answer=" + answer +
                      " faults=" + fault.Describe());
                continue;
            }
            m_CorruptNext =
                m_Noise->corruptReplyBlock.Take(codec::PacketOpcode(request.data(), length)).drop;
            m_Phase = Phase::Reply;
            port.WriteByte(NAK);
            port.WriteByte(NAK);
            const int sent = m_XModem.Send(reply.data(), uint32_t(reply.size()));
            m_Phase = Phase::Idle;
            Write(head + " reply=" + std::to_string(reply.size()) +
                  " result=" + std::to_string(sent) + " answer=" + answer +
                  " faults=" + fault.Describe() + Noise());
            if (reset) {
                Restart();
            }
        }
    }

    void ServeFramed() {
        SerialCom& port = m_XModem.Port();
        while (WaitForSignal(ACK)) {
            uint8_t header[4];
            if (!port.ReadData(header, 4)) {
                Write("op=-1 len=-1 reply=none result=0 error=no-length");
                continue;
            }
            const uint32_t length = codec::GetLe32(header);
            if (length < 1 || length > kMaxRequestBytes) {
                // The host refuses such a request after its length: nothing follows.
                Write("op=-1 len=" + std::to_string(length) + " reply=none result=0 error=length");
                continue;
            }
            std::vector<uint8_t> request(length);
            if (!port.ReadData(request.data(), length)) {
                Write("op=-1 len=" + std::to_string(length) +
                      " reply=none result=0 error=incomplete-packet");
                continue;
            }
            FaultOutcome fault;
            uint32_t announced = 0;
            bool reset = false;
            std::string answer;
            std::vector<uint8_t> reply =
                Answer(request.data(), length, fault, &announced, &reset, &answer);
            const std::string head =
                "op=" + std::to_string(codec::PacketOpcode(request.data(), length)) +
                " len=" + std::to_string(length);
            if (fault.drop || m_Stop->load()) {
                Write(head + " reply=dropped result=0 answer=" + answer +
                      " faults=" + fault.Describe());
                continue;
            }
            std::vector<uint8_t> wire;
            codec::AppendLe32(wire, announced);
            wire.insert(wire.end(), reply.begin(), reply.end());
            const bool ok = port.WriteData(wire.data(), uint32_t(wire.size()));
            Write(head + " reply=" + std::to_string(reply.size()) + " result=" + (ok ? "1" : "0") +
                  " answer=" + answer + " faults=" + fault.Describe());
            if (reset) {
                Restart();
            }
        }
    }

    // The serial line stays; the firmware starts from its power-on state and
    // whatever the host sent meanwhile is lost.
    void Restart() {
        Write("event=restarting");
        SleepUnlessStopped(uint32_t(m_Settings->restartMs));
        m_Model.reset(new FirmwareModel(m_Settings->firmware));
        m_Inner->Controller().Purge();
        Write("event=restarted");
    }

    void SleepUnlessStopped(uint32_t ms) {
        const uint64_t until = plat::TickCountMs() + ms;
        while (!m_Stop->load() && plat::TickCountMs() < until) {
            plat::SleepMs(ms < 50 ? ms : 50);
        }
    }

    std::string Noise() {
        std::string text;
        const int applied = m_NoiseApplied.exchange(0);
        if (applied & 1) {
            text += ",noise-block";
        }
        if (applied & 2) {
            text += ",lose-ack";
        }
        return text;
    }

    void Write(const std::string& line) { m_Log->Write("serial " + m_Settings->name + " " + line); }

    // ---- the line between host and sensor ----

    void Relay() {
        plat::SerialPort& host = m_Line->Controller();
        plat::SerialPort& sensor = m_Inner->Terminal();
        plat::SerialTimeouts t;
        t.readInterval = plat::kReadAvailableOnly;
        t.writeTotalConstant = 5000;
        host.SetTimeouts(t);
        sensor.SetTimeouts(t);
        plat::SerialPort* ports[2] = {&host, &sensor};
        std::vector<uint8_t> chunk(4096);
        while (!m_Stop->load()) {
            const int ready = plat::SerialPort::WaitReadable(ports, 2, kRelayTickMs);
            if (ready < 0) {
                plat::SleepMs(kRelayTickMs);
                continue;
            }
            if (ready & 1) {
                Carry(host, sensor, chunk, true);
            }
            if (ready & 2) {
                Carry(sensor, host, chunk, false);
            }
        }
    }

    void Carry(plat::SerialPort& from, plat::SerialPort& to, std::vector<uint8_t>& chunk,
               bool fromHost) {
        uint32_t got = 0;
        if (from.Read(chunk.data(), uint32_t(chunk.size()), got) != 0 || got == 0) {
            return;
        }
        std::vector<uint8_t> out;
        out.reserve(got);
        for (uint32_t i = 0; i < got; ++i) {
            uint8_t b = chunk[i];
            if (fromHost ? HostByte(b) : SensorByte(b)) {
                out.push_back(b);
            }
        }
        uint32_t put = 0;
        to.Write(out.data(), uint32_t(out.size()), put);
    }

    // Per exchange: a new phase starts the line's bookkeeping afresh.
    Phase Track() {
        const Phase phase = m_Phase.load();
        if (phase != m_SeenPhase) {
            m_SeenPhase = phase;
            m_Blocks = false;
            m_BlockLeft = 0;
            m_AckDecided = false;
            m_DropAck = false;
        }
        return phase;
    }

    // Starts or continues a block of the transfer's sender. Returns the
    // offset of b after the start byte (0 = block number), or -1 when b is
    // not inside a block.
    int BlockByte(uint8_t b) {
        if (m_BlockLeft == 0) {
            if (b == SOH) {
                m_Blocks = true;
                m_BlockLeft = (m_Crc ? kCrcBlockSize : kChecksumBlockSize) - 1;
                m_BlockAt = 0;
            }
            return -1;
        }
        --m_BlockLeft;
        return int(m_BlockAt++);
    }

    // Host to sensor. During a request the host sends the blocks: the first
    // one tells the opcode. During a reply the host's start byte tells the
    // check. Returns whether the byte goes on.
    bool HostByte(uint8_t b) {
        const Phase phase = Track();
        if (phase == Phase::Reply && !m_Blocks && (b == CRC_START || b == NAK)) {
            m_Crc = b == CRC_START;
        }
        if (phase != Phase::Request) {
            return true;
        }
        const int at = BlockByte(b);
        if (at >= 0 && size_t(at) < sizeof m_Head) {
            m_Head[at] = b;
        }
        if (at >= 0 && m_BlockLeft == 0 && m_Head[0] == 1 && !m_AckDecided) {
            // Data starts at offset 2; the opcode sits at offset 2 of the packet.
            m_AckDecided = true;
            m_DropAck = m_Noise->loseRequestAck.Take(int64_t(codec::GetLe32(m_Head + 4))).drop;
        }
        return true;
    }

    // Sensor to host: drops the ACK of the first request block, or flips one
    // data byte of the first reply block, when a noise rule asked for it.
    bool SensorByte(uint8_t& b) {
        const Phase phase = Track();
        if (phase == Phase::Request) {
            if (!m_Blocks && (b == CRC_START || b == NAK)) {
                m_Crc = b == CRC_START;
            }
            if (m_DropAck && b == ACK) {
                m_DropAck = false;
                m_NoiseApplied |= 2;
                return false;
            }
            return true;
        }
        if (phase != Phase::Reply) {
            return true;
        }
        if (BlockByte(b) == 10 && m_CorruptNext.exchange(false)) {
            b ^= 0x40;
            m_NoiseApplied |= 1;
        }
        return true;
    }

    SensorSettings* m_Settings;
    NoisePlan* m_Noise;
    ExchangeLog* m_Log;
    const std::atomic<bool>* m_Stop;
    std::unique_ptr<FirmwareModel> m_Model;
    bool m_Framed = false;
    std::unique_ptr<plat::Pty> m_Line;
    std::unique_ptr<plat::Pty> m_Inner;
    XModem m_XModem;
    std::thread m_ServeThread, m_RelayThread;

    // Shared between the sensor and the relay.
    std::atomic<Phase> m_Phase{Phase::Idle};
    std::atomic<bool> m_CorruptNext{false};
    std::atomic<int> m_NoiseApplied{0};

    // Relay state (relay thread only).
    Phase m_SeenPhase = Phase::Idle;
    bool m_Blocks = false; // a block of this transfer went by
    bool m_Crc = true;
    size_t m_BlockLeft = 0, m_BlockAt = 0;
    uint8_t m_Head[8] = {};
    bool m_AckDecided = false;
    bool m_DropAck = false;
};

bool IsComName(const std::string& name) {
    if (name.size() < 4 || name.size() > 8 || name.compare(0, 3, "COM") != 0 || name[3] == '0') {
        return false;
    }
    for (size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return false;
        }
    }
    return true;
}

class SerialMode : public EmuMode {
public:
    const char* Help() const override {
        return "  Serial:\n"
               "    --serial COMn          a sensor on the line <root>/serial/COMn (XModem)\n"
               "    --nx                   that sensor uses the length framing instead\n"
               "    --noise-block OP[:N]   line noise: the first block of the reply to OP\n"
               "                           arrives corrupted (N times, default always)\n"
               "    --lose-ack OP[:N]      line noise: the sensor's ACK of the first block\n"
               "                           of a request with opcode OP is lost\n";
    }

    bool ParseOption(int argc, char** argv, int* i, EmuSetup& setup, std::string* error) override {
        const std::string arg = argv[*i];
        if (arg == "--serial") {
            if (*i + 1 >= argc || !IsComName(argv[*i + 1])) {
                *error = "--serial needs a port name COMn";
                return true;
            }
            setup.AddSensor("serial", argv[++*i]);
            return true;
        }
        if (arg != "--nx" && arg != "--noise-block" && arg != "--lose-ack") {
            return false;
        }
        if (setup.current == nullptr || setup.current->link != "serial") {
            *error = arg + " must follow --serial COMn";
            return true;
        }
        if (arg == "--nx") {
            setup.current->flags.push_back("--nx");
            return true;
        }
        if (*i + 1 >= argc) {
            *error = arg + " needs OP[:N]";
            return true;
        }
        NoisePlan& plan = m_Noise[setup.current];
        FaultPlan& rules = arg == "--noise-block" ? plan.corruptReplyBlock : plan.loseRequestAck;
        bool matched = false;
        std::string why;
        if (!rules.AddFromOption("--drop", argv[++*i], &matched, &why)) {
            *error = arg + ": expected OP[:N]";
        }
        return true;
    }

    bool Start(EmuSetup& setup, std::string* error) override {
        for (SensorSettings* sensorSettings : setup.SensorsOf("serial")) {
            m_Sensors.push_back(std::make_unique<SerialSensor>(
                sensorSettings, &m_Noise[sensorSettings], &setup.log, &m_Stop));
            if (!m_Sensors.back()->Start(error)) {
                return false;
            }
        }
        return true;
    }

    void Stop() override {
        m_Stop.store(true);
        m_Sensors.clear();
    }

private:
    std::atomic<bool> m_Stop{false};
    std::map<const SensorSettings*, NoisePlan> m_Noise;
    std::vector<std::unique_ptr<SerialSensor>> m_Sensors;
};

} // namespace

CORV_EMU_MODE(SerialMode);
