// The mocked-USB mode of the emulator: each --mock-usb PORT is a sensor on a
// umockdev testbed, a real USB device to any libusb program started with
// LD_PRELOAD=libumockdev-preload.so.0 and UMOCKDEV_DIR=<testbed>. A live
// ioctl handler answers the usbdevfs requests that libusb makes and plays the
// sensor's two bulk endpoints through the firmware model:
//  - OUT transfers bring the request (control block, then packet); once it is
//    whole it is answered;
//  - the reply waits in the IN endpoint as the sensor's transfers (the
//    control block as one, the packet in pieces of at most 64 KiB) until IN
//    transfers take it; a transfer asking for less takes part of a piece, one
//    asking for more ends short at the piece's end; with
//    --zero-length-packets a packet whose length is a multiple of the
//    endpoint's packet size is followed by a zero-length transfer, and with
//    --stall-in the packet stops for a while after some bytes, the transfer
//    under way keeping what it got until more comes or the host cancels it;
//  - like the kernel, a claimed interface refuses a second claim (EBUSY)
//    until it is released or its holder closes the device;
//  - a reset or an unplug removes the device from the testbed (pending
//    transfers end as on a disconnect) and adds it again, same port, new
//    device number, once --restart-ms has passed.
// The program runs itself under the preload (so clients hear the add and
// remove events) and prints "CorvSensorEmu umockdev DIR" before its ready line.
// While a sensor is wholly on the bus (its handler attached), DIR/present/PORT
// exists: harnesses wait for that, not for the sysfs folder.
//
// Exchange log lines, one per request, as the FIFO mode writes them:
//   mock-usb PORT op=OPCODE len=LENGTH reads=R1,R2,... reply=BYTES|dropped answer=OP:STATUS
//   faults=... [stall=BYTES:MS] [zlp=1]
// where reads are the OUT transfer sizes that brought the request; device
// events as "mock-usb PORT event=..." (claim-refused, unplugged, back, ...).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include "EmuModes.h"
#include "MockUsbDevice.h"
#include "codec/PacketHeader.h"
#include "codec/usbcb.h"
#include "platform/Files.h"
#include "platform/Testbed.h"

namespace {

using namespace mockusb;

const char* const kPreload = "libumockdev-preload.so.0";
constexpr uint32_t kMaxRequestBytes = 16u << 20;
constexpr size_t kReplyPiece = 65536;
// A client that finds nothing to collect twice in a row waits up to this
// long for something before it is told so: the mocked node is a plain file
// that always polls ready, and the client would otherwise spin.
constexpr int kParkMs = 10;
// A sensor that leaves after a reply waits this long for the host to take it.
constexpr int kLeaveGraceMs = 2000;
// What the mocked controller reports (usbfs capabilities): zero packets,
// bulk continuation, no packet size limit, scatter-gather, reap after
// disconnect. With scatter-gather each transfer is one request block.
constexpr uint32_t kCapabilities = 0x01 | 0x02 | 0x04 | 0x08 | 0x10;

using Clock = std::chrono::steady_clock;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

struct Urb {
    UMockdevIoctlClient* client = nullptr; // not owned
    UMockdevIoctlData* urb = nullptr;      // owned reference
    UMockdevIoctlData* buffer = nullptr;   // owned reference, null for 0 bytes
    gulong clientAddress = 0;
    uint8_t endpoint = 0;
    int length = 0;
    int filled = 0; // bytes an IN transfer already holds
};

// What one opened descriptor of the device has going.
struct ClientState {
    std::deque<Urb> reapable;
    UMockdevIoctlData* parkedArg = nullptr; // a reap waiting for a URB (owned)
    int64_t parkedUntil = 0;                // -1: a blocking reap
    bool lastReapMissed = false;
};

// A pending answer of the client's ioctl, done after the lock is let go.
struct Completion {
    UMockdevIoctlClient* client;
    long result;
    int error;
};

class MockBus;

// One appearance of a sensor on the bus: from its add to its removal.
struct Instance {
    class MockSensor* sensor = nullptr;
    int devnum = 0;
    std::string syspath, devnode;
    UMockdevIoctlBase* handler = nullptr;
    bool removed = false;
    std::map<int, UMockdevIoctlClient*> claims;
    std::map<UMockdevIoctlClient*, ClientState> clients;
    std::deque<Urb> pendingIn; // IN transfers waiting for the sensor, in order
};

class MockSensor {
public:
    MockSensor(MockBus* bus, SensorSettings* settings, ExchangeLog* log);

    bool Start(std::string* error);
    const std::string& Port() const { return m_Settings->name; }
    SensorSettings* Settings() const { return m_Settings; }

    // Under the bus lock.
    void TakeOut(Instance* inst, const uint8_t* data, size_t length);
    void Pump(Instance* inst, int64_t now, std::vector<Completion>* done);
    int64_t NextEvent() const;
    void Tick(int64_t now);
    void Event(const std::string& what);
    Instance* Current() { return m_Current; }
    int Interface() const { return m_Layout->iface; }

private:
    struct Piece {
        std::vector<uint8_t> bytes;
        size_t taken = 0;
        int64_t readyAt = 0;
        // The device goes on sending after this piece without ending the
        // transfer: one that still has room waits for the next piece.
        bool holds = false;
    };
    // Appends the packet's pieces, split where a stall rule says, and the
    // zero-length packet that ends it; what was done, for the log.
    std::string QueuePacket(const std::vector<uint8_t>& reply, size_t sendable, int64_t opcode,
                            int64_t readyAt);
    void Answer(const std::vector<uint8_t>& packet, const std::vector<size_t>& reads);
    bool Appear(std::string* error);
    void Leave();
    // <testbed>/present: a file per port whose sensor is wholly on the bus.
    std::string PresentFolder() const;

    MockBus* m_Bus;
    SensorSettings* m_Settings;
    ExchangeLog* m_Log;
    std::unique_ptr<FirmwareModel> m_Model;
    const Layout* m_Layout = nullptr;
    uint16_t m_Vendor = 0, m_Product = 0;
    bool m_Restricted = false;
    int64_t m_UnplugOpcode = -2;
    int64_t m_UnplugTimes = -1; // how many more times; -1 every time
    bool m_ZeroLengthPackets = false;
    // --stall-in: opcode (-1 any, -2 none), bytes before the stall, its
    // length, how many more times (-1 every time).
    int64_t m_StallOpcode = -2, m_StallAfter = 0, m_StallMs = 0, m_StallTimes = -1;
    Instance* m_Current = nullptr;
    std::vector<std::unique_ptr<Instance>> m_Instances; // kept: old clients still talk to them
    std::vector<uint8_t> m_Request;
    std::vector<size_t> m_Reads;
    std::deque<Piece> m_Reply;
    int64_t m_BusyUntil = 0;
    int m_Exchanges = 0;
    // After the queued reply is taken (or the grace time passes): leave the
    // bus, and come back after restartMs unless for good.
    bool m_LeaveAfterReply = false, m_LeaveForGood = false;
    int64_t m_LeaveBy = 0;
    int64_t m_BackAt = -1;
    friend class MockBus;
};

class MockBus {
public:
    bool Start(EmuSetup& setup, std::string* error);
    void Stop();
    bool Running() const { return m_Testbed != nullptr; }

    std::mutex& Lock() { return m_Lock; }
    void Wake() { m_Wake.notify_all(); }
    UMockdevTestbed* Testbed() { return m_Testbed; }
    const std::string& Root() const { return m_Root; }
    int NextDevnum() { return ++m_LastDevnum; }
    // Adds the hubs on the way to a port path (all but its last number).
    bool AddHubs(const std::string& portPath, std::string* parentSys, std::string* error);
    bool AddRecord(const std::string& record, std::string* error);
    void OpenUp(const std::string& devnode);
    void Complete(std::vector<Completion>* done);

private:
    void Serve();

    UMockdevTestbed* m_Testbed = nullptr;
    std::string m_Root;
    std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
    int m_LastDevnum = 0;
    std::set<std::string> m_Hubs; // port paths of hubs already on the bus
    std::vector<std::unique_ptr<MockSensor>> m_Sensors;
};

// ---- the ioctl handler ------------------------------------------------------

void UnrefUrb(Urb* u) {
    if (u->buffer != nullptr) {
        g_object_unref(u->buffer);
    }
    if (u->urb != nullptr) {
        g_object_unref(u->urb);
    }
    u->urb = u->buffer = nullptr;
}

// Writes the outcome into the client's URB (and buffer) and makes it
// collectable by the client.
void Finish(Instance* inst, Urb u, int status, const uint8_t* data, int actual) {
    auto* urb = reinterpret_cast<usbdevfs_urb*>(u.urb->data);
    usbdevfs_urb copy = *urb;
    copy.status = status;
    copy.actual_length = actual;
    umockdev_ioctl_data_update(u.urb, 0, reinterpret_cast<guint8*>(&copy),
                               static_cast<gint>(sizeof copy));
    if (data != nullptr && actual > 0 && u.buffer != nullptr) {
        umockdev_ioctl_data_update(u.buffer, 0, const_cast<guint8*>(data), actual);
    }
    inst->clients[u.client].reapable.push_back(u);
}

// Hands the client its oldest finished URB for a reap request.
bool Deliver(ClientState& state, UMockdevIoctlData* arg) {
    if (state.reapable.empty()) {
        return false;
    }
    Urb u = state.reapable.front();
    state.reapable.pop_front();
    GError* error = nullptr;
    UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), &error);
    if (slot != nullptr) {
        umockdev_ioctl_data_set_ptr(slot, 0, u.urb);
        g_object_unref(slot);
    }
    g_clear_error(&error);
    UnrefUrb(&u);
    return true;
}

// Answers reaps that waited, once their client has a URB or their time is up.
void AnswerParked(Instance* inst, int64_t now, std::vector<Completion>* done) {
    for (auto& entry : inst->clients) {
        ClientState& state = entry.second;
        if (state.parkedArg == nullptr) {
            continue;
        }
        if (Deliver(state, state.parkedArg)) {
            done->push_back({entry.first, 0, 0});
            state.lastReapMissed = false;
        } else if (inst->removed) {
            done->push_back({entry.first, -1, ENODEV});
        } else if (state.parkedUntil >= 0 && now >= state.parkedUntil) {
            done->push_back({entry.first, -1, EAGAIN});
        } else {
            continue;
        }
        g_object_unref(state.parkedArg);
        state.parkedArg = nullptr;
    }
}

// Releases what a client held when it closed its descriptor, as the kernel does.
void ForgetClient(Instance* inst, UMockdevIoctlClient* client) {
    for (auto it = inst->claims.begin(); it != inst->claims.end();) {
        it = it->second == client ? inst->claims.erase(it) : std::next(it);
    }
    for (auto it = inst->pendingIn.begin(); it != inst->pendingIn.end();) {
        if (it->client == client) {
            UnrefUrb(&*it);
            it = inst->pendingIn.erase(it);
        } else {
            ++it;
        }
    }
    auto state = inst->clients.find(client);
    if (state != inst->clients.end()) {
        for (Urb& u : state->second.reapable) {
            UnrefUrb(&u);
        }
        if (state->second.parkedArg != nullptr) {
            g_object_unref(state->second.parkedArg);
        }
        inst->clients.erase(state);
    }
}

struct HandlerContext {
    MockBus* bus;
    Instance* inst;
};

void OnClientGone(GObject* object, GParamSpec*, gpointer data) {
    auto* context = static_cast<HandlerContext*>(data);
    auto* client = reinterpret_cast<UMockdevIoctlClient*>(object);
    if (umockdev_ioctl_client_get_connected(client)) {
        return;
    }
    std::lock_guard<std::mutex> hold(context->bus->Lock());
    ForgetClient(context->inst, client);
    g_signal_handlers_disconnect_by_data(object, data);
    g_object_unref(object);
}

void OnClientConnected(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    g_object_ref(client); // kept until it disconnects
    g_signal_connect(client, "notify::connected", G_CALLBACK(OnClientGone), data);
}

unsigned ReadArgWord(UMockdevIoctlData* arg) {
    GError* error = nullptr;
    UMockdevIoctlData* word = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), &error);
    g_clear_error(&error);
    if (word == nullptr) {
        return ~0u;
    }
    unsigned value = 0;
    std::memcpy(&value, word->data, sizeof value);
    g_object_unref(word);
    return value;
}

void Submit(MockBus* bus, Instance* inst, UMockdevIoctlClient* client, UMockdevIoctlData* arg,
            std::vector<Completion>* done) {
    GError* error = nullptr;
    Urb u;
    u.client = client;
    u.urb = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &error);
    g_clear_error(&error);
    if (u.urb == nullptr) {
        done->push_back({client, -1, EFAULT});
        return;
    }
    const auto* urb = reinterpret_cast<const usbdevfs_urb*>(u.urb->data);
    u.clientAddress = u.urb->client_addr;
    u.endpoint = urb->endpoint;
    u.length = urb->buffer_length;
    MockSensor* sensor = inst->sensor;
    if (urb->type != USBDEVFS_URB_TYPE_BULK || u.length < 0) {
        UnrefUrb(&u);
        done->push_back({client, -1, EINVAL});
        return;
    }
    if (u.length > 0) {
        u.buffer = umockdev_ioctl_data_resolve(u.urb, offsetof(usbdevfs_urb, buffer),
                                               static_cast<gsize>(u.length), &error);
        g_clear_error(&error);
        if (u.buffer == nullptr) {
            UnrefUrb(&u);
            done->push_back({client, -1, EFAULT});
            return;
        }
    }
    // An interface used without a claim is claimed for its user, as usbfs
    // does; one another descriptor holds is refused.
    const int iface = sensor->Interface();
    auto held = inst->claims.find(iface);
    if (held != inst->claims.end() && held->second != client) {
        UnrefUrb(&u);
        sensor->Event("claim-refused");
        done->push_back({client, -1, EBUSY});
        return;
    }
    inst->claims[iface] = client;
    done->push_back({client, 0, 0});
    if ((u.endpoint & 0x80) == 0) {
        const uint8_t* data = u.buffer != nullptr ? u.buffer->data : nullptr;
        sensor->TakeOut(inst, data, static_cast<size_t>(u.length));
        Finish(inst, u, 0, nullptr, u.length);
    } else {
        inst->pendingIn.push_back(u);
    }
    sensor->Pump(inst, NowMs(), done);
    bus->Wake();
}

gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    auto* context = static_cast<HandlerContext*>(data);
    MockBus* bus = context->bus;
    Instance* inst = context->inst;
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    std::vector<Completion> done;
    {
        std::lock_guard<std::mutex> hold(bus->Lock());
        ClientState& state = inst->clients[client];
        if (request == USBDEVFS_REAPURBNDELAY || request == USBDEVFS_REAPURB) {
            if (!inst->removed) {
                inst->sensor->Pump(inst, NowMs(), &done);
            }
            if (Deliver(state, arg)) {
                state.lastReapMissed = false;
                done.push_back({client, 0, 0});
            } else if (inst->removed) {
                done.push_back({client, -1, ENODEV});
            } else if (request == USBDEVFS_REAPURBNDELAY && !state.lastReapMissed) {
                // libusb collects until told there is nothing: say so at once.
                state.lastReapMissed = true;
                done.push_back({client, -1, EAGAIN});
            } else {
                state.parkedArg = static_cast<UMockdevIoctlData*>(g_object_ref(arg));
                state.parkedUntil = request == USBDEVFS_REAPURB ? -1 : NowMs() + kParkMs;
                bus->Wake();
            }
        } else if (inst->removed) {
            done.push_back({client, -1, ENODEV});
        } else if (request == USBDEVFS_SUBMITURB) {
            Submit(bus, inst, client, arg, &done);
        } else if (request == USBDEVFS_DISCARDURB) {
            const gulong address = *reinterpret_cast<const gulong*>(arg->data);
            auto it =
                std::find_if(inst->pendingIn.begin(), inst->pendingIn.end(), [&](const Urb& u) {
                    return u.client == client && u.clientAddress == address;
                });
            if (it == inst->pendingIn.end()) {
                done.push_back({client, -1, EINVAL}); // already finished
            } else {
                Urb u = *it;
                inst->pendingIn.erase(it);
                Finish(inst, u, -ENOENT, nullptr, u.filled);
                AnswerParked(inst, NowMs(), &done);
                done.push_back({client, 0, 0});
            }
        } else if (request == USBDEVFS_GET_CAPABILITIES) {
            GError* error = nullptr;
            UMockdevIoctlData* word = umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), &error);
            g_clear_error(&error);
            if (word != nullptr) {
                uint32_t caps = kCapabilities;
                umockdev_ioctl_data_update(word, 0, reinterpret_cast<guint8*>(&caps), sizeof caps);
                g_object_unref(word);
            }
            done.push_back({client, 0, 0});
        } else if (request == USBDEVFS_CLAIMINTERFACE) {
            const int iface = static_cast<int>(ReadArgWord(arg));
            auto held = inst->claims.find(iface);
            if (held != inst->claims.end() && held->second != client) {
                inst->sensor->Event("claim-refused");
                done.push_back({client, -1, EBUSY});
            } else {
                inst->claims[iface] = client;
                done.push_back({client, 0, 0});
            }
        } else if (request == USBDEVFS_RELEASEINTERFACE) {
            const int iface = static_cast<int>(ReadArgWord(arg));
            auto held = inst->claims.find(iface);
            if (held == inst->claims.end() || held->second != client) {
                done.push_back({client, -1, EINVAL});
            } else {
                inst->claims.erase(held);
                done.push_back({client, 0, 0});
            }
        } else if (request == USBDEVFS_GETDRIVER || request == USBDEVFS_IOCTL) {
            done.push_back({client, -1, ENODATA}); // no kernel driver bound
        } else if (request == USBDEVFS_SETINTERFACE || request == USBDEVFS_CLEAR_HALT ||
                   request == USBDEVFS_RESET || request == USBDEVFS_SETCONFIGURATION) {
            done.push_back({client, 0, 0});
        } else {
            done.push_back({client, -1, ENOTTY});
        }
    }
    bus->Complete(&done);
    return TRUE;
}

// ---- the sensor -------------------------------------------------------------

MockSensor::MockSensor(MockBus* bus, SensorSettings* settings, ExchangeLog* log)
    : m_Bus(bus), m_Settings(settings), m_Log(log), m_Model(new FirmwareModel(settings->firmware)) {
    m_Layout = FindLayout("sensor");
    // A sensor model's identifiers, as its configuration record names them;
    // a record of another model still comes from a device the host finds.
    m_Vendor = 0x1FAE;
    m_Product = 0x212C;
    const uint32_t vendor = settings->firmware.vendorId, product = settings->firmware.productId;
    if ((vendor == 0x0525 && product == 0x3424) ||
        (vendor == 0x1FAE && (product == 0x2064 || product == 0x212C))) {
        m_Vendor = static_cast<uint16_t>(vendor);
        m_Product = static_cast<uint16_t>(product);
    }
    for (const std::string& flag : settings->flags) {
        const size_t eq = flag.find('=');
        const std::string key = flag.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : flag.substr(eq + 1);
        if (key == "ids") {
            long long v = 0, p = 0;
            const size_t colon = value.find(':');
            ParseEmuNumber("0x" + value.substr(0, colon), 0, 0xFFFF, &v);
            ParseEmuNumber("0x" + value.substr(colon + 1), 0, 0xFFFF, &p);
            m_Vendor = static_cast<uint16_t>(v);
            m_Product = static_cast<uint16_t>(p);
        } else if (key == "layout") {
            m_Layout = FindLayout(value);
        } else if (key == "restricted") {
            m_Restricted = true;
        } else if (key == "zlp") {
            m_ZeroLengthPackets = true;
        } else if (key == "stall") {
            // op:after:ms[:times], checked when the option was read
            long long fields[4] = {-2, 0, 0, -1};
            size_t at = 0;
            for (int f = 0; f < 4 && at <= value.size(); ++f) {
                const size_t colon = value.find(':', at);
                ParseEmuNumber(value.substr(at, colon - at), -1, 0xFFFFFFFFLL, &fields[f]);
                at = colon == std::string::npos ? value.size() + 1 : colon + 1;
            }
            m_StallOpcode = fields[0];
            m_StallAfter = fields[1];
            m_StallMs = fields[2];
            m_StallTimes = fields[3];
        } else if (key == "unplug") {
            const size_t colon = value.find(':');
            long long op = 0, times = -1;
            ParseEmuNumber(value.substr(0, colon), -1, 0xFFFFFFFFLL, &op);
            if (colon != std::string::npos) {
                ParseEmuNumber(value.substr(colon + 1), 1, 1000000000, &times);
            }
            m_UnplugOpcode = op;
            m_UnplugTimes = times;
        }
    }
}

void MockSensor::Event(const std::string& what) {
    m_Log->Write("mock-usb " + Port() + " event=" + what);
}

bool MockSensor::Start(std::string* error) {
    std::lock_guard<std::mutex> hold(m_Bus->Lock());
    return Appear(error);
}

std::string MockSensor::PresentFolder() const {
    return m_Bus->Root() + "/present";
}

bool MockSensor::Appear(std::string* error) {
    std::string parent;
    if (!m_Bus->AddHubs(Port(), &parent, error)) {
        return false;
    }
    auto inst = std::make_unique<Instance>();
    inst->sensor = this;
    inst->devnum = m_Bus->NextDevnum();
    inst->syspath = "/sys" + DevicePath(Port());
    char node[40];
    std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", inst->devnum);
    inst->devnode = node;
    std::vector<uint8_t> descriptors = DeviceDescriptor(m_Vendor, m_Product, 0);
    const std::vector<uint8_t> config = ConfigDescriptor(m_Layout->interfaces);
    descriptors.insert(descriptors.end(), config.begin(), config.end());
    if (!m_Bus->AddRecord(
            Record(Port(), DevicePath(Port()), inst->devnum, m_Vendor, m_Product, descriptors),
            error)) {
        return false;
    }
    inst->handler = umockdev_ioctl_base_new();
    auto* context = new HandlerContext{m_Bus, inst.get()}; // lives as long as the program
    g_signal_connect(inst->handler, "handle-ioctl", G_CALLBACK(OnIoctl), context);
    g_signal_connect(inst->handler, "client-connected", G_CALLBACK(OnClientConnected), context);
    GError* gerror = nullptr;
    if (!umockdev_testbed_attach_ioctl(m_Bus->Testbed(), inst->devnode.c_str(), inst->handler,
                                       &gerror)) {
        *error = std::string("cannot attach the ioctl handler: ") +
                 (gerror != nullptr ? gerror->message : "?");
        g_clear_error(&gerror);
        return false;
    }
    m_Bus->OpenUp(inst->devnode);
    const std::string nodeFile = m_Bus->Root() + inst->devnode;
    if (m_Restricted) {
        // The udev rule's result for a user outside plugdev: no access.
        if (!plat::SetFileGroup(nodeFile, "plugdev") || !plat::SetFileMode(nodeFile, 0660)) {
            *error = "cannot give " + nodeFile + " to root:plugdev (is there a plugdev group?)";
            return false;
        }
    }
    m_Current = inst.get(); // adding it sent the "add" event
    m_Instances.push_back(std::move(inst));
    // Harnesses wait for this: the sysfs folder comes before the attributes,
    // the node and its handler, and is no sign that a client can open it.
    if (!plat::MakeFolders(PresentFolder(), 0755) ||
        !plat::WriteFile(PresentFolder() + "/" + Port(), nullptr, 0,
                         {plat::WriteMode::Replace, 0600})) {
        *error = "cannot mark " + Port() + " present in " + PresentFolder();
        return false;
    }
    return true;
}

void MockSensor::Leave() {
    Instance* inst = m_Current;
    if (inst == nullptr) {
        return;
    }
    m_Current = nullptr;
    inst->removed = true;
    inst->claims.clear();
    // What a disconnect does to transfers in flight: they end, with ESHUTDOWN.
    while (!inst->pendingIn.empty()) {
        Urb u = inst->pendingIn.front();
        inst->pendingIn.pop_front();
        Finish(inst, u, -ESHUTDOWN, nullptr, u.filled);
    }
    std::vector<Completion> done;
    AnswerParked(inst, NowMs(), &done);
    m_Bus->Complete(&done);
    m_Reply.clear();
    m_Request.clear();
    m_Reads.clear();
    umockdev_testbed_uevent(m_Bus->Testbed(), inst->syspath.c_str(), "remove");
    umockdev_testbed_remove_device(m_Bus->Testbed(), inst->syspath.c_str());
    plat::RemoveFile(PresentFolder() + "/" + Port());
}

void MockSensor::TakeOut(Instance* inst, const uint8_t* data, size_t length) {
    if (inst != m_Current) {
        return;
    }
    m_Request.insert(m_Request.end(), data, data + length);
    m_Reads.push_back(length);
    while (m_Request.size() >= kUsbcbSize) {
        const uint32_t packetLength = ParseUsbcb(m_Request.data()).packetLength;
        if (packetLength > kMaxRequestBytes) {
            m_Log->Write("mock-usb " + Port() + " op=-1 len=" + std::to_string(packetLength) +
                         " reads=-" + " reply=none error=too-long");
            m_Request.clear();
            m_Reads.clear();
            return;
        }
        if (m_Request.size() < kUsbcbSize + packetLength) {
            return;
        }
        std::vector<uint8_t> packet(m_Request.begin() + kUsbcbSize,
                                    m_Request.begin() + kUsbcbSize + packetLength);
        m_Request.erase(m_Request.begin(), m_Request.begin() + kUsbcbSize + packetLength);
        const std::vector<size_t> reads = m_Reads;
        m_Reads.clear();
        Answer(packet, reads);
    }
}

void MockSensor::Answer(const std::vector<uint8_t>& packet, const std::vector<size_t>& reads) {
    const int64_t opcode = codec::PacketOpcode(packet.data(), packet.size());
    FaultedAnswer answered =
        AnswerUnderFaults(*m_Model, m_Settings->faults, packet.data(), packet.size());
    const FaultOutcome& fault = answered.fault;
    std::vector<uint8_t>& reply = answered.reply;
    const std::string& answer = answered.answer;
    const bool reset = answered.reset;
    const int64_t now = NowMs();
    const int64_t readyAt = std::max(now, m_BusyUntil) + static_cast<int64_t>(fault.delayMs);
    m_BusyUntil = readyAt;
    std::string sent = "dropped";
    std::string shaped;
    const bool unplug = m_UnplugOpcode != -2 && m_UnplugTimes != 0 &&
                        (m_UnplugOpcode == -1 || m_UnplugOpcode == opcode);
    if (unplug && m_UnplugTimes > 0) {
        --m_UnplugTimes;
    }
    if (!fault.drop) {
        uint32_t announced = 0;
        ShapeReply(fault, &reply, &announced);
        Piece block;
        block.bytes.resize(kUsbcbSize);
        usbcb cb;
        cb.packetLength = announced;
        PackUsbcb(cb, block.bytes.data());
        block.readyAt = readyAt;
        m_Reply.push_back(block);
        // An unplug mid-reply sends the first half of the packet, then leaves.
        const size_t sendable = unplug ? reply.size() / 2 : reply.size();
        shaped = QueuePacket(reply, sendable, opcode, readyAt);
        sent = std::to_string(reply.size());
    }
    ++m_Exchanges;
    std::string readText;
    for (size_t r : reads) {
        readText += (readText.empty() ? "" : ",") + std::to_string(r);
    }
    m_Log->Write("mock-usb " + Port() + " op=" + std::to_string(opcode) +
                 " len=" + std::to_string(packet.size()) + " reads=" + readText + " reply=" + sent +
                 " answer=" + answer + " faults=" + fault.Describe() +
                 (unplug ? " unplug=mid-reply" : "") + shaped);
    const bool vanish = m_Settings->vanishAfter >= 0 && m_Exchanges >= m_Settings->vanishAfter;
    if (reset || vanish || unplug) {
        m_LeaveAfterReply = true;
        m_LeaveForGood = vanish && !reset && !unplug;
        m_LeaveBy = readyAt + kLeaveGraceMs;
        if (reset) {
            // A restarted sensor starts from its power-on state.
            m_Model.reset(new FirmwareModel(m_Settings->firmware));
        }
    }
}

std::string MockSensor::QueuePacket(const std::vector<uint8_t>& reply, size_t sendable,
                                    int64_t opcode, int64_t readyAt) {
    std::string done;
    size_t stallAt = sendable;
    const bool stall = m_StallOpcode != -2 && m_StallTimes != 0 &&
                       (m_StallOpcode == -1 || m_StallOpcode == opcode) &&
                       static_cast<size_t>(m_StallAfter) < sendable;
    if (stall) {
        stallAt = static_cast<size_t>(m_StallAfter);
        if (m_StallTimes > 0) {
            --m_StallTimes;
        }
    }
    size_t at = 0;
    while (at < sendable) {
        const size_t end = at < stallAt ? std::min(stallAt, at + kReplyPiece)
                                        : std::min(sendable, at + kReplyPiece);
        Piece piece;
        piece.bytes.assign(reply.begin() + static_cast<long>(at),
                           reply.begin() + static_cast<long>(end));
        piece.readyAt = at < stallAt ? readyAt : readyAt + m_StallMs;
        piece.holds = stall && end == stallAt;
        m_Reply.push_back(std::move(piece));
        at = end;
    }
    if (stall) {
        m_BusyUntil = std::max(m_BusyUntil, readyAt + m_StallMs);
        done += " stall=" + std::to_string(m_StallAfter) + ":" + std::to_string(m_StallMs);
    }
    size_t packetSize = 0;
    for (const mockusb::Interface& i : m_Layout->interfaces) {
        for (const mockusb::Endpoint& e : i.endpoints) {
            if (i.number == m_Layout->iface && (e.address & 0x80) != 0) {
                packetSize = e.maxPacket;
            }
        }
    }
    if (m_ZeroLengthPackets && sendable == reply.size() && !reply.empty() && packetSize > 0 &&
        reply.size() % packetSize == 0) {
        Piece zero;
        zero.readyAt = stall ? readyAt + m_StallMs : readyAt;
        m_Reply.push_back(std::move(zero));
        done += " zlp=1";
    }
    return done;
}

void MockSensor::Pump(Instance* inst, int64_t now, std::vector<Completion>* done) {
    if (inst == m_Current) {
        while (!inst->pendingIn.empty() && !m_Reply.empty() && m_Reply.front().readyAt <= now) {
            Piece& piece = m_Reply.front();
            Urb& u = inst->pendingIn.front();
            const size_t n = std::min(static_cast<size_t>(u.length - u.filled),
                                      piece.bytes.size() - piece.taken);
            if (n > 0 && u.buffer != nullptr) {
                umockdev_ioctl_data_update(u.buffer, static_cast<gsize>(u.filled),
                                           piece.bytes.data() + piece.taken, static_cast<gsize>(n));
            }
            u.filled += static_cast<int>(n);
            piece.taken += n;
            const bool holds = piece.holds;
            if (piece.taken == piece.bytes.size()) {
                m_Reply.pop_front();
                if (holds && u.filled < u.length) {
                    continue;
                }
            }
            Urb whole = u;
            inst->pendingIn.pop_front();
            Finish(inst, whole, 0, nullptr, whole.filled);
        }
    }
    AnswerParked(inst, now, done);
}

int64_t MockSensor::NextEvent() const {
    int64_t next = INT64_MAX;
    // A reply that is ready waits for an IN transfer, which takes it at once;
    // only one still being prepared needs the timer.
    if (!m_Reply.empty() && m_Reply.front().readyAt > NowMs()) {
        next = std::min(next, m_Reply.front().readyAt);
    }
    if (m_LeaveAfterReply) {
        next = std::min(next, m_LeaveBy);
    }
    if (m_BackAt >= 0) {
        next = std::min(next, m_BackAt);
    }
    for (const auto& inst : m_Instances) {
        for (const auto& entry : inst->clients) {
            if (entry.second.parkedArg != nullptr && entry.second.parkedUntil >= 0) {
                next = std::min(next, entry.second.parkedUntil);
            }
        }
    }
    return next;
}

void MockSensor::Tick(int64_t now) {
    std::vector<Completion> done;
    for (const auto& inst : m_Instances) {
        Pump(inst.get(), now, &done);
    }
    m_Bus->Complete(&done);
    if (m_LeaveAfterReply && (m_Reply.empty() || now >= m_LeaveBy)) {
        m_LeaveAfterReply = false;
        Leave();
        Event("unplugged");
        if (!m_LeaveForGood) {
            m_BackAt = now + m_Settings->restartMs;
        }
    }
    if (m_BackAt >= 0 && now >= m_BackAt) {
        m_BackAt = -1;
        std::string error;
        Event(Appear(&error) ? "back" : "back-failed " + error);
    }
}

// ---- the bus ----------------------------------------------------------------

bool MockBus::AddRecord(const std::string& record, std::string* error) {
    GError* gerror = nullptr;
    if (!umockdev_testbed_add_from_string(m_Testbed, record.c_str(), &gerror)) {
        *error = std::string("the testbed refused a device: ") +
                 (gerror != nullptr ? gerror->message : "?");
        g_clear_error(&gerror);
        return false;
    }
    return true;
}

bool MockBus::AddHubs(const std::string& portPath, std::string* parentSys, std::string* error) {
    std::vector<std::string> hubs = {""}; // the root hub
    for (size_t dot = portPath.find('.'); dot != std::string::npos;
         dot = portPath.find('.', dot + 1)) {
        hubs.push_back(portPath.substr(0, dot));
    }
    for (const std::string& hub : hubs) {
        if (m_Hubs.count(hub) != 0) {
            continue;
        }
        const int devnum = NextDevnum();
        const std::vector<Interface> hubInterface = {{0, 0x09, {{0x81, 3, 4}}}};
        std::vector<uint8_t> descriptors =
            DeviceDescriptor(0x1D6B, hub.empty() ? 0x0002 : 0x0001, 0x09);
        const std::vector<uint8_t> config = ConfigDescriptor(hubInterface);
        descriptors.insert(descriptors.end(), config.begin(), config.end());
        const std::string sys =
            hub.empty() ? std::string("/devices/pci0000:00/0000:00:14.0/usb1") : DevicePath(hub);
        if (!AddRecord(Record(hub.empty() ? "0" : hub, sys, devnum, 0x1D6B,
                              hub.empty() ? 0x0002 : 0x0001, descriptors),
                       error)) {
            return false;
        }
        m_Hubs.insert(hub);
        *parentSys = sys;
    }
    return true;
}

void MockBus::OpenUp(const std::string& devnode) {
    // Unprivileged clients bind sockets in the testbed's top folder and talk
    // to the ioctl socket; the node's own mode decides who may open it.
    plat::SetFileMode(m_Root, 01777);
    plat::SetFileMode(m_Root + devnode, 0666);
    plat::SetFileMode(m_Root + "/ioctl" + devnode, 0666);
}

void MockBus::Complete(std::vector<Completion>* done) {
    for (const Completion& c : *done) {
        umockdev_ioctl_client_complete(c.client, c.result, c.error);
    }
    done->clear();
}

bool MockBus::Start(EmuSetup& setup, std::string* error) {
    const std::vector<SensorSettings*> sensors = setup.SensorsOf("mock-usb");
    if (sensors.empty()) {
        return true;
    }
    plat::UseFineTimerSlack();
    m_Testbed = umockdev_testbed_new();
    gchar* root = umockdev_testbed_get_root_dir(m_Testbed);
    m_Root = root;
    g_free(root);
    plat::SetFileMode(m_Root, 01777);
    for (SensorSettings* settings : sensors) {
        m_Sensors.push_back(std::make_unique<MockSensor>(this, settings, &setup.log));
        if (!m_Sensors.back()->Start(error)) {
            return false;
        }
    }
    m_Thread = std::thread([this] { Serve(); });
    std::printf("CorvSensorEmu umockdev %s\n", m_Root.c_str());
    std::fflush(stdout);
    return true;
}

void MockBus::Serve() {
    std::unique_lock<std::mutex> hold(m_Lock);
    while (!m_Stop.load()) {
        const int64_t now = NowMs();
        int64_t next = now + 50;
        for (auto& sensor : m_Sensors) {
            sensor->Tick(now);
            next = std::min(next, sensor->NextEvent());
        }
        m_Wake.wait_for(hold, std::chrono::milliseconds(std::max<int64_t>(1, next - now)));
    }
}

void MockBus::Stop() {
    if (m_Testbed == nullptr) {
        return;
    }
    m_Stop.store(true);
    Wake();
    if (m_Thread.joinable()) {
        m_Thread.join();
    }
    // The testbed folder goes with the testbed; handlers and sensors stay
    // until the program ends (the worker thread may still hold clients).
    g_object_unref(m_Testbed);
    m_Testbed = nullptr;
}

// ---- the mode ---------------------------------------------------------------

class MockUsbMode : public EmuMode {
public:
    const char* Help() const override {
        return "  Mocked USB bus (umockdev; clients run with LD_PRELOAD=libumockdev-preload.so.0\n"
               "  and UMOCKDEV_DIR=<the folder printed as \"CorvSensorEmu umockdev DIR\">):\n"
               "    --mock-usb PORT        a sensor on bus 001 at port path PORT (1, 2, 1.4, ...;\n"
               "                           repeat for more); interface 0 of class 0xFF with bulk\n"
               "                           endpoints 0x01 (OUT) and 0x81 (IN) of 512 bytes. A\n"
               "                           reset takes it off the bus for --restart-ms, and it\n"
               "                           comes back at the same port with a new device number.\n"
               "                           A claimed interface refuses a second claim (EBUSY).\n"
               "    --usb-ids VVVV:PPPP    the device's USB identifiers (default: --vendor and\n"
               "                           --product when they name a sensor model, 0525:3424,\n"
               "                           1fae:2064 or 1fae:212c, else 1fae:212c)\n"
               "    --usb-layout NAME      descriptors: sensor (default), vendor-second (a HID\n"
               "                           interface 0, the sensor's at 1 with 0x02/0x82),\n"
               "                           no-bulk, zero-packet, not-vendor (no sensor interface)\n"
               "    --restricted-node      device node mode 0660 root:plugdev\n"
               "    --unplug-mid-reply OP[:COUNT]\n"
               "                           on a reply to OP (a number or any): send the control\n"
               "                           block and half the packet, then leave the bus, back\n"
               "                           after --restart-ms (COUNT times, default always)\n"
               "    --zero-length-packets  after a reply packet whose length is a multiple of the\n"
               "                           IN endpoint's packet size, send a zero-length packet\n"
               "                           (as USB devices do to end such a transfer)\n"
               "    --stall-in OP:BYTES:MS[:COUNT]\n"
               "                           on a reply to OP (a number or any): after BYTES of the\n"
               "                           packet send nothing for MS ms; the IN transfer under\n"
               "                           way keeps what it got, so a host that gives up on it\n"
               "                           gets part of its data (COUNT times, default always)\n";
    }

    bool ParseOption(int argc, char** argv, int* i, EmuSetup& setup, std::string* error) override {
        const std::string option = argv[*i];
        if (option != "--mock-usb" && option != "--usb-ids" && option != "--usb-layout" &&
            option != "--restricted-node" && option != "--unplug-mid-reply" &&
            option != "--zero-length-packets" && option != "--stall-in") {
            return false;
        }
        if (option == "--mock-usb") {
            if (!plat::HasPreload(kPreload)) {
                // The testbed's add and remove events reach clients only from
                // a program that runs under the preload itself.
                plat::RestartWithPreload(kPreload, argv);
                *error = "cannot start again under " + std::string(kPreload);
                return true;
            }
            if (*i + 1 >= argc || !ValidPortPath(argv[*i + 1])) {
                *error = "--mock-usb needs a PORT path such as 1 or 1.4";
                return true;
            }
            const std::string port = argv[++*i];
            for (SensorSettings* other : setup.SensorsOf("mock-usb")) {
                if (other->name == port ||
                    port.compare(0, other->name.size() + 1, other->name + ".") == 0 ||
                    other->name.compare(0, port.size() + 1, port + ".") == 0) {
                    *error = "--mock-usb: port " + port + " is taken";
                    return true;
                }
            }
            setup.AddSensor("mock-usb", port);
            return true;
        }
        if (setup.current == nullptr || setup.current->link != "mock-usb") {
            *error = option + " must follow the --mock-usb sensor it belongs to";
            return true;
        }
        if (option == "--restricted-node") {
            setup.current->flags.push_back("restricted");
            return true;
        }
        if (option == "--zero-length-packets") {
            setup.current->flags.push_back("zlp");
            return true;
        }
        if (*i + 1 >= argc) {
            *error = option + " needs a value";
            return true;
        }
        const std::string value = argv[++*i];
        if (option == "--usb-ids") {
            const size_t colon = value.find(':');
            long long n = 0;
            if (colon == std::string::npos || colon == 0 || colon > 4 ||
                value.size() - colon - 1 < 1 || value.size() - colon - 1 > 4 ||
                !ParseEmuNumber("0x" + value.substr(0, colon), 0, 0xFFFF, &n) ||
                !ParseEmuNumber("0x" + value.substr(colon + 1), 0, 0xFFFF, &n)) {
                *error = "--usb-ids: expected VVVV:PPPP in hex";
                return true;
            }
            setup.current->flags.push_back("ids=" + value);
        } else if (option == "--usb-layout") {
            if (FindLayout(value) == nullptr) {
                *error = "--usb-layout: unknown layout '" + value + "'";
                return true;
            }
            setup.current->flags.push_back("layout=" + value);
        } else if (option == "--stall-in") {
            std::vector<std::string> fields;
            for (size_t at = 0;;) {
                const size_t colon = value.find(':', at);
                fields.push_back(value.substr(at, colon - at));
                if (colon == std::string::npos) {
                    break;
                }
                at = colon + 1;
            }
            long long n = 0;
            const bool ok =
                (fields.size() == 3 || fields.size() == 4) &&
                (fields[0] == "any" || ParseEmuNumber(fields[0], 0, 0xFFFFFFFFLL, &n)) &&
                ParseEmuNumber(fields[1], 0, 0xFFFFFFFFLL, &n) &&
                ParseEmuNumber(fields[2], 0, 3600000, &n) &&
                (fields.size() == 3 || ParseEmuNumber(fields[3], 1, 1000000000, &n));
            if (!ok) {
                *error = "--stall-in: expected OP:BYTES:MS[:COUNT], not '" + value + "'";
                return true;
            }
            if (fields[0] == "any") {
                fields[0] = "-1";
            }
            std::string flag = "stall=" + fields[0];
            for (size_t f = 1; f < fields.size(); ++f) {
                flag += ":" + fields[f];
            }
            setup.current->flags.push_back(flag);
        } else {
            const size_t colon = value.find(':');
            const std::string op = value.substr(0, colon);
            const std::string times = colon == std::string::npos ? "" : value.substr(colon + 1);
            long long n = 0;
            if ((op != "any" && !ParseEmuNumber(op, 0, 0xFFFFFFFFLL, &n)) ||
                (colon != std::string::npos && !ParseEmuNumber(times, 1, 1000000000, &n))) {
                *error = "--unplug-mid-reply: expected OP[:COUNT], not '" + value + "'";
                return true;
            }
            setup.current->flags.push_back("unplug=" + (op == "any" ? std::string("-1") : op) +
                                           (times.empty() ? "" : ":" + times));
        }
        return true;
    }

    bool Start(EmuSetup& setup, std::string* error) override { return m_Bus.Start(setup, error); }

    void Stop() override { m_Bus.Stop(); }

private:
    MockBus m_Bus;
};

} // namespace

CORV_EMU_MODE(MockUsbMode);
