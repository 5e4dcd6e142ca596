// The USB mode of the emulator: each --usb NAME becomes an interface folder
// <root>/usb/NAME with the two pipes, served by its own thread through its
// own firmware model. A request is read whole (control block, then packet)
// before the reply (control block, then packet) is written.
//
// Exchange log lines, one per exchange:
//   usb NAME op=OPCODE len=LENGTH reads=R1,R2,... reply=BYTES|dropped faults=...
// where reads are the sizes of the pipe reads that brought the control block
// and the packet, in order, and BYTES the reply packet's size. The line is
// written before the reply is sent ("event=reply-unsent" follows when the
// host never took it). A request that never arrived whole is logged with
// "reply=none" and the reason; interface events as "usb NAME event=...".
#include <atomic>
#include <memory>
#include <thread>

#include "EmuModes.h"
#include "codec/PacketHeader.h"
#include "codec/usbcb.h"
#include "platform/Clock.h"
#include "platform/NamedLock.h"
#include "platform/UsbSensorEnd.h"

namespace {

// A request larger than any the host can send (its 2 MiB buffer plus room)
// is a broken stream, not a request.
constexpr uint32_t kMaxRequestBytes = 16u << 20;
// How long the sensor waits for the rest of a request, or for the host to
// take a reply, before it gives the exchange up.
constexpr int kTransferWaitMs = 15000;
// How often a waiting sensor looks at the stop flag and its lock timer.
constexpr int kTickMs = 50;

class UsbSensor {
public:
    UsbSensor(SensorSettings* sensorSettings, ExchangeLog* log, const std::atomic<bool>* stop)
        : m_Settings(sensorSettings), m_Log(log), m_Stop(stop),
          m_Model(new FirmwareModel(sensorSettings->firmware)) {}

    ~UsbSensor() {
        plat::RemoveUsbSensorInterface(&m_Iface);
        plat::CloseNamedLock(m_Lock);
    }

    bool Start(std::string* error) {
        if (!plat::CreateUsbSensorInterface(m_Settings->name, &m_Iface)) {
            *error = "cannot create the USB interface " + m_Settings->name;
            return false;
        }
        if (m_Settings->holdLockMs > 0 && !HoldLock(error)) {
            return false;
        }
        m_Thread = std::thread([this] { Serve(); });
        return true;
    }

    void Join() {
        if (m_Thread.joinable()) {
            m_Thread.join();
        }
    }

private:
    bool HoldLock(std::string* error) {
        // The same name the host derives: "CORV" + the path from its fifth
        // character.
        const std::string path = m_Iface.path;
        const std::string name = "CORV" + (path.size() > 4 ? path.substr(4) : std::string());
        m_Lock = plat::CreateNamedLock(name);
        if (m_Lock == plat::kNoLock ||
            plat::WaitNamedLock(m_Lock, 5000) != plat::LockWaitResult::Taken) {
            *error = "cannot take the lock " + name;
            return false;
        }
        m_LockUntil = plat::TickCountMs() + static_cast<uint64_t>(m_Settings->holdLockMs);
        return true;
    }

    void Serve() {
        while (!m_Stop->load()) {
            if (m_Lock != plat::kNoLock && plat::TickCountMs() >= m_LockUntil) {
                plat::CloseNamedLock(m_Lock);
                m_Lock = plat::kNoLock;
                Event("lock-released");
            }
            if (m_Iface.path.empty()) {
                plat::SleepMs(kTickMs);
                continue;
            }
            if (plat::WaitForRequestBytes(m_Iface, kTickMs)) {
                ServeExchange();
            }
        }
    }

    // Reads exactly n bytes, noting the size of every read. False when the
    // host stops sending for kTransferWaitMs or the emulator is stopped.
    bool Gather(uint8_t* buffer, size_t n, std::vector<size_t>* reads) {
        size_t got = 0;
        uint64_t lastByte = plat::TickCountMs();
        while (got < n) {
            if (m_Stop->load()) {
                return false;
            }
            const long r = plat::ReadRequestSome(m_Iface, buffer + got, n - got, kTickMs);
            if (r < 0) {
                return false;
            }
            if (r > 0) {
                got += static_cast<size_t>(r);
                reads->push_back(static_cast<size_t>(r));
                lastByte = plat::TickCountMs();
            } else if (plat::TickCountMs() - lastByte >= static_cast<uint64_t>(kTransferWaitMs)) {
                return false;
            }
        }
        return true;
    }

    static std::string Join(const std::vector<size_t>& reads) {
        std::string text;
        for (size_t r : reads) {
            text += (text.empty() ? "" : ",") + std::to_string(r);
        }
        return text.empty() ? "-" : text;
    }

    void Event(const std::string& what) {
        m_Log->Write("usb " + m_Settings->name + " event=" + what);
    }

    void ServeExchange() {
        std::vector<size_t> reads;
        uint8_t block[kUsbcbSize];
        if (!Gather(block, kUsbcbSize, &reads)) {
            m_Log->Write("usb " + m_Settings->name + " op=-1 len=-1 reads=" + Join(reads) +
                         " reply=none error=incomplete-control-block");
            plat::DiscardPendingRequestBytes(m_Iface);
            return;
        }
        const uint32_t length = ParseUsbcb(block).packetLength;
        const std::string prefix = "usb " + m_Settings->name;
        if (length > kMaxRequestBytes) {
            m_Log->Write(prefix + " op=-1 len=" + std::to_string(length) + " reads=" + Join(reads) +
                         " reply=none error=too-long");
            plat::DiscardPendingRequestBytes(m_Iface);
            return;
        }
        std::vector<uint8_t> packet(length);
        if (!Gather(packet.data(), length, &reads)) {
            m_Log->Write(prefix + " op=-1 len=" + std::to_string(length) + " reads=" + Join(reads) +
                         " reply=none error=incomplete-packet");
            return;
        }
        const int64_t opcode = codec::PacketOpcode(packet.data(), packet.size());
        FaultedAnswer answered =
            AnswerUnderFaults(*m_Model, m_Settings->faults, packet.data(), packet.size());
        const FaultOutcome& fault = answered.fault;
        std::vector<uint8_t>& reply = answered.reply;
        const std::string& answer = answered.answer;
        const bool reset = answered.reset;
        if (fault.delayMs > 0) {
            SleepUnlessStopped(fault.delayMs);
        }
        // The line is written before the reply goes out, so a host that has
        // its reply also finds the exchange in the log.
        std::vector<uint8_t> wire;
        std::string sent = "dropped";
        if (!fault.drop) {
            uint32_t announced = 0;
            ShapeReply(fault, &reply, &announced);
            wire.resize(kUsbcbSize);
            usbcb cb;
            cb.packetLength = announced;
            PackUsbcb(cb, wire.data());
            wire.insert(wire.end(), reply.begin(), reply.end());
            sent = std::to_string(reply.size());
        }
        ++m_Exchanges;
        m_Log->Write(prefix + " op=" + std::to_string(opcode) + " len=" + std::to_string(length) +
                     " reads=" + Join(reads) + " reply=" + sent + " answer=" + answer +
                     " faults=" + fault.Describe());
        const bool vanish = m_Settings->vanishAfter >= 0 && m_Exchanges >= m_Settings->vanishAfter;
        // A sensor that restarts or vanishes is gone by the time its last reply
        // arrives, so a host that opens it again at once cannot find it still
        // there (the attached host keeps its open pipes and reads the reply).
        if (reset || vanish) {
            plat::WithdrawUsbSensorInterface(&m_Iface);
        }
        if (!wire.empty() &&
            !plat::WriteReplyExact(m_Iface, wire.data(), wire.size(), kTransferWaitMs)) {
            Event("reply-unsent");
        }
        if (reset) {
            Restart();
        }
        if (vanish) {
            plat::RemoveUsbSensorInterface(&m_Iface);
            Event("vanished");
        }
    }

    void SleepUnlessStopped(uint32_t ms) {
        const uint64_t until = plat::TickCountMs() + ms;
        while (!m_Stop->load() && plat::TickCountMs() < until) {
            plat::SleepMs(kTickMs < static_cast<int>(ms) ? kTickMs : ms);
        }
    }

    void Restart() {
        plat::RemoveUsbSensorInterface(&m_Iface);
        Event("restarting");
        SleepUnlessStopped(static_cast<uint32_t>(m_Settings->restartMs));
        if (m_Stop->load()) {
            return;
        }
        // A restarted sensor starts from its power-on state.
        m_Model.reset(new FirmwareModel(m_Settings->firmware));
        Event(plat::CreateUsbSensorInterface(m_Settings->name, &m_Iface) ? "restarted"
                                                                         : "restart-failed");
    }

    SensorSettings* m_Settings;
    ExchangeLog* m_Log;
    const std::atomic<bool>* m_Stop;
    std::unique_ptr<FirmwareModel> m_Model;
    plat::UsbSensorInterface m_Iface;
    plat::LockHandle m_Lock = plat::kNoLock;
    uint64_t m_LockUntil = 0;
    int m_Exchanges = 0;
    std::thread m_Thread;
};

class UsbMode : public EmuMode {
public:
    const char* Help() const override {
        return "  USB:\n"
               "    --usb NAME             a sensor at <root>/usb/NAME (repeat for more;\n"
               "                           index order is the byte order of the names)\n";
    }

    bool ParseOption(int argc, char** argv, int* i, EmuSetup& setup, std::string* error) override {
        if (std::string(argv[*i]) != "--usb") {
            return false;
        }
        if (*i + 1 >= argc) {
            *error = "--usb needs a NAME";
            return true;
        }
        const std::string name = argv[++*i];
        if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') {
            *error = "--usb: bad interface name '" + name + "'";
            return true;
        }
        setup.AddSensor("usb", name);
        return true;
    }

    bool Start(EmuSetup& setup, std::string* error) override {
        for (SensorSettings* sensorSettings : setup.SensorsOf("usb")) {
            m_Sensors.push_back(std::make_unique<UsbSensor>(sensorSettings, &setup.log, &m_Stop));
            if (!m_Sensors.back()->Start(error)) {
                return false;
            }
        }
        return true;
    }

    void Stop() override {
        m_Stop.store(true);
        for (auto& sensor : m_Sensors) {
            sensor->Join();
        }
        m_Sensors.clear();
    }

private:
    std::atomic<bool> m_Stop{false};
    std::vector<std::unique_ptr<UsbSensor>> m_Sensors;
};

} // namespace

CORV_EMU_MODE(UsbMode);
