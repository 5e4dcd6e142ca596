// Real USB sensors through libusb-1.0 (the libusb backend of
// posix/UsbBackend.h): enumeration from the cached descriptors, one opened
// device per connection shared by its two pipes, one bulk transfer per pipe
// operation, the interface claimed per exchange.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <libusb.h>
#include <time.h>
#include <unistd.h>

#include "platform/UsbInterfaces.h"
#include "platform/posix/UsbBackend.h"

namespace plat {

namespace {

const char* const kPathPrefix = "usb:";

// Vendor and product identifier pair of a sensor model.
struct IdPair {
    uint16_t vendor;
    uint16_t product;
};

// The sensor models' identifiers.
const IdPair kDefaultIds[] = {{0x0525, 0x3424}, {0x1FAE, 0x2064}, {0x1FAE, 0x212C}};

// A device that has left the bus fails every operation at once; callers that
// retry until their budget is spent would spin, so such a failure waits
// this long before it returns (as a FIFO whose sensor is gone does).
constexpr int kGonePauseMs = 10;
// How often a context whose event monitor would not start is tried again.
constexpr int kInitAttempts = 32;
// Handles of libusb pipes count down from here.
constexpr int kFirstToken = -2;

long long NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void PauseMs(int ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

bool ParseHex16(const std::string& text, uint16_t* value) {
    if (text.empty() || text.size() > 4) {
        return false;
    }
    unsigned v = 0;
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return false;
        }
        v = v * 16 + static_cast<unsigned>(digit);
    }
    *value = static_cast<uint16_t>(v);
    return true;
}

std::string Trim(const std::string& text) {
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) {
        return std::string();
    }
    size_t e = text.find_last_not_of(" \t");
    return text.substr(b, e - b + 1);
}

// Parses a CORV_USB_IDS text ("vvvv:pppp,vvvv:pppp", hex). Malformed pairs
// are left out and copied to *malformed.
std::vector<IdPair> ParseIdList(const std::string& text, std::vector<std::string>* malformed) {
    std::vector<IdPair> ids;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string item = Trim(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        const size_t colon = item.find(':');
        IdPair id{};
        if (colon != std::string::npos && ParseHex16(item.substr(0, colon), &id.vendor) &&
            ParseHex16(item.substr(colon + 1), &id.product)) {
            ids.push_back(id);
        } else {
            malformed->push_back(item);
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return ids;
}

// The identifiers that make a USB device a sensor: CORV_USB_IDS when set and
// not empty, else the built-in table.
std::vector<IdPair> SensorIds() {
    const char* env = std::getenv("CORV_USB_IDS");
    if (env == nullptr || *env == '\0') {
        return std::vector<IdPair>(std::begin(kDefaultIds), std::end(kDefaultIds));
    }
    std::vector<std::string> malformed;
    std::vector<IdPair> ids = ParseIdList(env, &malformed);
    // Every count and open reads the list again; a bad pair is named once.
    static std::mutex warnedLock;
    static std::string warnedFor;
    std::lock_guard<std::mutex> hold(warnedLock);
    if (!malformed.empty() && warnedFor != env) {
        warnedFor = env;
        for (const std::string& item : malformed) {
            std::fprintf(stderr,
                         "CORV_USB_IDS: ignoring \"%s\", which is not a vvvv:pppp pair of hex "
                         "numbers\n",
                         item.c_str());
        }
    }
    return ids;
}

// One sensor as the enumeration found it.
struct Found {
    std::string path;
    libusb_device* device = nullptr; // valid while the list it came from is
    int iface = -1;
    uint8_t epIn = 0;
    uint8_t epOut = 0;
};

bool IsSensorId(const libusb_device_descriptor& d, const std::vector<IdPair>& ids) {
    for (const IdPair& id : ids) {
        if (id.vendor == d.idVendor && id.product == d.idProduct) {
            return true;
        }
    }
    return false;
}

// The lowest-numbered class 0xFF interface (first alternate setting) with a
// bulk IN and a bulk OUT endpoint, both with a packet size, from the cached
// descriptors: no open is needed, so a device the user may not open counts.
bool ChooseInterface(libusb_device* device, Found* found) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0 || config == nullptr) {
        return false;
    }
    int best = -1;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& iface = config->interface[i];
        if (iface.num_altsetting < 1 || iface.altsetting == nullptr) {
            continue;
        }
        const libusb_interface_descriptor& alt = iface.altsetting[0];
        if (alt.bInterfaceClass != 0xFF || (best >= 0 && alt.bInterfaceNumber >= best)) {
            continue;
        }
        const libusb_endpoint_descriptor* in = nullptr;
        const libusb_endpoint_descriptor* out = nullptr;
        for (int e = 0; e < alt.bNumEndpoints && alt.endpoint != nullptr; ++e) {
            const libusb_endpoint_descriptor& ep = alt.endpoint[e];
            if ((ep.bmAttributes & 0x03) != LIBUSB_TRANSFER_TYPE_BULK) {
                continue;
            }
            if ((ep.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN) {
                in = in != nullptr ? in : &ep;
            } else {
                out = out != nullptr ? out : &ep;
            }
        }
        // A packet size of 0 moves nothing: such an endpoint is no pipe.
        if (in == nullptr || out == nullptr || (in->wMaxPacketSize & 0x7FF) == 0 ||
            (out->wMaxPacketSize & 0x7FF) == 0) {
            continue;
        }
        best = alt.bInterfaceNumber;
        found->iface = alt.bInterfaceNumber;
        found->epIn = in->bEndpointAddress;
        found->epOut = out->bEndpointAddress;
    }
    libusb_free_config_descriptor(config);
    return best >= 0;
}

bool MakePath(libusb_device* device, int iface, std::string* path) {
    uint8_t ports[8];
    const int n = libusb_get_port_numbers(device, ports, static_cast<int>(sizeof ports));
    if (n <= 0) {
        return false; // a root hub, or a path too deep to name
    }
    char text[64];
    int at = std::snprintf(text, sizeof text, "usb:%03u-", libusb_get_bus_number(device));
    for (int i = 0; i < n; ++i) {
        at += std::snprintf(text + at, sizeof text - static_cast<size_t>(at), i ? ".%u" : "%u",
                            ports[i]);
    }
    std::snprintf(text + at, sizeof text - static_cast<size_t>(at), ":%d", iface);
    *path = text;
    return true;
}

// The sensors of one device list, by interface path.
std::vector<Found> Scan(libusb_device** list, ssize_t count) {
    const std::vector<IdPair> ids = SensorIds();
    std::vector<Found> sensors;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(list[i], &d) != 0 || !IsSensorId(d, ids)) {
            continue;
        }
        Found f;
        f.device = list[i];
        if (ChooseInterface(list[i], &f) && MakePath(list[i], f.iface, &f.path)) {
            sensors.push_back(f);
        }
    }
    std::sort(sensors.begin(), sensors.end(),
              [](const Found& a, const Found& b) { return a.path < b.path; });
    return sensors;
}

// A fresh libusb context: nothing found before is taken for granted. Null on
// a machine where libusb cannot start (no usbfs): no USB sensors there.
libusb_context* NewContext() {
    // Every USB device has its node below /dev/bus/usb: without that folder
    // there is none to find, and libusb would start its udev monitor only to
    // list nothing.
    if (access("/dev/bus/usb", F_OK) != 0) {
        return nullptr;
    }
    libusb_context* ctx = nullptr;
    int rc = libusb_init(&ctx);
    if (rc == 0) {
        return ctx;
    }
    if (rc != LIBUSB_ERROR_OTHER) {
        return nullptr;
    }
    // libusb could not start its udev monitor. A mocked bus (umockdev) names
    // each client's monitor socket after its descriptor number, so another
    // process, or one that died, can hold the name: try again with the
    // number moved on, a bounded number of times.
    std::vector<int> held;
    for (int attempt = 0; attempt < kInitAttempts && rc == LIBUSB_ERROR_OTHER; ++attempt) {
        const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            break;
        }
        held.push_back(fd);
        rc = libusb_init(&ctx);
    }
    for (int fd : held) {
        close(fd);
    }
    return rc == 0 ? ctx : nullptr;
}

// One opened sensor, shared by the IN and OUT pipe of one connection.
struct Device {
    std::string path;
    libusb_context* ctx = nullptr;
    libusb_device_handle* handle = nullptr;
    int iface = -1;
    uint8_t epIn = 0;
    uint8_t epOut = 0;
    std::thread::id opener;
    bool hasPipe[2] = {false, false};
    int pipes = 0;
    bool gone = false; // left the bus: every operation fails
    bool claimed = false;
    bool detached = false; // a kernel driver was detached for the claim

    ~Device() {
        if (handle != nullptr) {
            if (claimed) {
                libusb_release_interface(handle, iface);
            }
            if (detached) {
                libusb_attach_kernel_driver(handle, iface);
            }
            libusb_close(handle);
        }
        if (ctx != nullptr) {
            libusb_exit(ctx);
        }
    }
};

struct Pipe {
    std::shared_ptr<Device> device;
    int which = 0;
};

std::mutex g_Lock;
std::map<int, Pipe> g_Pipes;

bool Lookup(int token, Pipe* pipe) {
    std::lock_guard<std::mutex> hold(g_Lock);
    auto it = g_Pipes.find(token);
    if (it == g_Pipes.end()) {
        return false;
    }
    *pipe = it->second;
    return true;
}

std::shared_ptr<Device> OpenDevice(const std::string& path) {
    libusb_context* ctx = NewContext();
    if (ctx == nullptr) {
        errno = ENODEV;
        return nullptr;
    }
    auto device = std::make_shared<Device>();
    device->ctx = ctx;
    device->path = path;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(ctx, &list);
    int error = ENODEV;
    if (count >= 0) {
        for (const Found& f : Scan(list, count)) {
            if (f.path != path) {
                continue;
            }
            const int rc = libusb_open(f.device, &device->handle);
            if (rc == 0) {
                device->iface = f.iface;
                device->epIn = f.epIn;
                device->epOut = f.epOut;
                error = 0;
            } else {
                device->handle = nullptr;
                error = rc == LIBUSB_ERROR_ACCESS      ? EACCES
                        : rc == LIBUSB_ERROR_NO_DEVICE ? ENODEV
                                                       : EIO;
            }
            break;
        }
        libusb_free_device_list(list, 1);
    }
    if (error != 0) {
        device.reset();
        errno = error;
    }
    return device;
}

void NoteFailure(Device& device, int rc) {
    if (rc == LIBUSB_ERROR_NO_DEVICE) {
        device.gone = true;
        PauseMs(kGonePauseMs);
        errno = ENODEV;
    } else {
        errno = rc == LIBUSB_ERROR_TIMEOUT ? ETIMEDOUT : EIO;
    }
}

bool Transfer(int token, int which, void* buffer, size_t length, int timeoutMs, size_t* count) {
    *count = 0;
    if (length == 0) {
        // No transfer: a 0-byte bulk IN would wait for a zero-length packet.
        return true;
    }
    Pipe pipe;
    if (!Lookup(token, &pipe) || pipe.which != which || length > INT_MAX) {
        errno = EBADF;
        return false;
    }
    Device& device = *pipe.device;
    if (device.gone) {
        PauseMs(kGonePauseMs);
        errno = ENODEV;
        return false;
    }
    const uint8_t endpoint = which == 0 ? device.epIn : device.epOut;
    const long long deadline = NowMs() + (timeoutMs < 1 ? 1 : timeoutMs);
    for (;;) {
        int moved = 0;
        const long long left = deadline - NowMs();
        // A libusb time-out of 0 means none at all.
        const int rc = libusb_bulk_transfer(
            device.handle, endpoint, static_cast<unsigned char*>(buffer), static_cast<int>(length),
            &moved, left < 1 ? 1 : static_cast<unsigned>(left));
        *count = moved > 0 ? static_cast<size_t>(moved) : 0;
        // An IN transfer that completes empty took the zero-length packet
        // that ended the device's previous transfer: the data is still to
        // come.
        if (rc == 0 && moved == 0 && which == 0 && NowMs() < deadline) {
            continue;
        }
        if (rc == 0) {
            return true;
        }
        NoteFailure(device, rc);
        return false;
    }
}

std::string PortPart(const std::string& path) {
    // usb:001-1.4:0 -> bus "001", ports "1.4"
    const size_t dash = path.find('-', 4);
    const size_t colon = path.rfind(':');
    if (dash == std::string::npos || colon == std::string::npos || colon <= dash) {
        return std::string();
    }
    return "bus " + path.substr(4, dash - 4) + " port " + path.substr(dash + 1, colon - dash - 1);
}

bool IsLibusbPath(const std::string& path) {
    return path.compare(0, std::strlen(kPathPrefix), kPathPrefix) == 0;
}

// A machine without USB (no usbfs, libusb cannot start) has no sensors
// there, which is no failure.
bool ListInterfaces(std::vector<std::string>* paths) {
    libusb_context* ctx = NewContext();
    if (ctx == nullptr) {
        return true;
    }
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(ctx, &list);
    if (count >= 0) {
        for (const Found& f : Scan(list, count)) {
            paths->push_back(f.path);
        }
        libusb_free_device_list(list, 1);
    }
    libusb_exit(ctx);
    return true;
}

bool IsPresent(const std::string& path) {
    std::vector<std::string> paths;
    ListInterfaces(&paths);
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// "bus 001 port 1.4" for usb:001-1.4:0.
std::string Location(const std::string& path) {
    return IsLibusbPath(path) ? PortPart(path) : std::string();
}

// Pipe handles of this backend count down from kFirstToken, so they never
// collide with a FIFO descriptor.
bool IsToken(int handle) {
    return handle <= kFirstToken;
}

// The two pipes that one thread opens of one interface, one after the other,
// share one opened device, which the exchange claims.
int OpenPipe(const std::string& pipePath, int which) {
    const size_t slash = pipePath.rfind('/');
    const std::string name =
        slash == std::string::npos ? std::string() : pipePath.substr(slash + 1);
    if (name != (which == 0 ? kUsbPipeInName : kUsbPipeOutName)) {
        errno = ENOENT;
        return kInvalidPipe;
    }
    const std::string path = pipePath.substr(0, slash);
    std::shared_ptr<Device> device;
    {
        std::lock_guard<std::mutex> hold(g_Lock);
        for (auto& entry : g_Pipes) {
            const std::shared_ptr<Device>& d = entry.second.device;
            if (d->path == path && d->opener == std::this_thread::get_id() && !d->hasPipe[which] &&
                d->pipes == 1 && !d->gone) {
                device = d;
                break;
            }
        }
    }
    if (device == nullptr) {
        device = OpenDevice(path);
        if (device == nullptr) {
            return kInvalidPipe;
        }
        device->opener = std::this_thread::get_id();
    }
    std::lock_guard<std::mutex> hold(g_Lock);
    int token = kFirstToken;
    while (g_Pipes.count(token) != 0) {
        --token;
    }
    device->hasPipe[which] = true;
    ++device->pipes;
    g_Pipes[token] = Pipe{device, which};
    return token;
}

bool Read(int token, void* buffer, size_t length, int timeoutMs, size_t* count) {
    return Transfer(token, 0, buffer, length, timeoutMs, count);
}

bool Write(int token, const void* buffer, size_t length, int timeoutMs, size_t* count) {
    return Transfer(token, 1, const_cast<void*>(buffer), length, timeoutMs, count);
}

// The device on the bus: it gets a new address whenever it comes back.
std::string Instance(int token) {
    Pipe pipe;
    if (!Lookup(token, &pipe) || pipe.device->handle == nullptr) {
        return std::string();
    }
    libusb_device* device = libusb_get_device(pipe.device->handle);
    return pipe.device->path + "@" + std::to_string(libusb_get_bus_number(device)) + "." +
           std::to_string(libusb_get_device_address(device));
}

// Claims the interface for one exchange, detaching a bound kernel driver for
// the time of the claim; EBUSY when another descriptor holds the claim.
bool BeginExchange(int token) {
    Pipe pipe;
    if (!Lookup(token, &pipe)) {
        errno = EBADF;
        return false;
    }
    Device& device = *pipe.device;
    if (device.gone) {
        errno = ENODEV;
        return false;
    }
    if (device.claimed) {
        return true;
    }
    if (libusb_kernel_driver_active(device.handle, device.iface) == 1) {
        device.detached = libusb_detach_kernel_driver(device.handle, device.iface) == 0;
    }
    const int rc = libusb_claim_interface(device.handle, device.iface);
    if (rc != 0) {
        if (device.detached) {
            libusb_attach_kernel_driver(device.handle, device.iface);
            device.detached = false;
        }
        if (rc == LIBUSB_ERROR_NO_DEVICE) {
            device.gone = true;
        }
        errno = rc == LIBUSB_ERROR_BUSY ? EBUSY : rc == LIBUSB_ERROR_NO_DEVICE ? ENODEV : EIO;
        return false;
    }
    device.claimed = true;
    return true;
}

void EndExchange(int token) {
    Pipe pipe;
    if (!Lookup(token, &pipe)) {
        return;
    }
    Device& device = *pipe.device;
    if (device.claimed) {
        libusb_release_interface(device.handle, device.iface);
        device.claimed = false;
    }
    if (device.detached) {
        libusb_attach_kernel_driver(device.handle, device.iface);
        device.detached = false;
    }
}

void Close(int token) {
    std::shared_ptr<Device> last;
    {
        std::lock_guard<std::mutex> hold(g_Lock);
        auto it = g_Pipes.find(token);
        if (it == g_Pipes.end()) {
            return;
        }
        Device& device = *it->second.device;
        device.hasPipe[it->second.which] = false;
        --device.pipes;
        if (device.pipes == 0) {
            last = it->second.device;
        }
        g_Pipes.erase(it);
    }
    // The device closes with its last pipe, outside the lock.
    last.reset();
}

} // namespace

const UsbBackend kLibusbBackend = {IsLibusbPath, IsToken,       ListInterfaces, IsPresent,
                                   Location,     OpenPipe,      Read,           Write,
                                   Instance,     BeginExchange, EndExchange,    Close};

} // namespace plat
