// What a sensor (or a hub) on the mocked USB bus looks like: descriptor
// bytes, the layouts a test can choose, and the testbed record umockdev
// builds the device from.
#include "MockUsbDevice.h"

#include <cstdio>

#include "EmuModes.h"
#include "codec/Bytes.h"

namespace mockusb {

namespace {

std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        // High nibble first, so 0x1F becomes "1F".
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

const std::vector<Layout>& Layouts() {
    // Endpoints read as address, attributes, packet size. The table is static because FindLayout
    // hands out pointers into it, which callers keep.
    static const std::vector<Layout> layouts = {
        {"sensor", {{0, 0xFF, {{0x01, 2, 512}, {0x81, 2, 512}}}}, 0},
        {"vendor-second",
         {{0, 0x03, {{0x83, 3, 8}}}, {1, 0xFF, {{0x02, 2, 512}, {0x82, 2, 512}}}},
         1},
        {"no-bulk", {{0, 0xFF, {{0x01, 3, 64}, {0x81, 3, 64}}}}, 0},
        {"zero-packet", {{0, 0xFF, {{0x01, 2, 0}, {0x81, 2, 0}}}}, 0},
        {"not-vendor", {{0, 0x08, {{0x01, 2, 512}, {0x81, 2, 512}}}}, 0},
    };
    return layouts;
}

} // namespace

std::vector<uint8_t> DeviceDescriptor(uint16_t vendor, uint16_t product, uint8_t deviceClass) {
    // The eight bytes here, three 16-bit fields and the four closing bytes add up to the 18
    // declared in the first byte. Those closing bytes are three absent string indexes and the
    // configuration count, 1.
    std::vector<uint8_t> d = {18, 1, 0x00, 0x02, deviceClass, 0, 0, 64};
    codec::AppendLe16(d, vendor);
    codec::AppendLe16(d, product);
    codec::AppendLe16(d, 0x0100);
    d.insert(d.end(), {0, 0, 0, 1});
    return d;
}

std::vector<uint8_t> ConfigDescriptor(const std::vector<Interface>& interfaces) {
    // The interfaces are built first because the header must carry the total length. The "sensor"
    // layout gives 9 + 7 + 7 = 23 bytes of body, so the total announced is 32.
    std::vector<uint8_t> body;
    for (const Interface& i : interfaces) {
        body.insert(body.end(), {9, 4, i.number, 0, static_cast<uint8_t>(i.endpoints.size()),
                                 i.interfaceClass, 0, 0, 0});
        for (const Endpoint& e : i.endpoints) {
            body.insert(body.end(), {7, 5, e.address, e.attributes});
            codec::AppendLe16(body, e.maxPacket);
            // Polling interval: 8 for interrupt endpoints, 0 for the others.
            body.push_back(e.attributes == 3 ? 8 : 0);
        }
    }
    std::vector<uint8_t> c = {9, 2};
    codec::AppendLe16(c, static_cast<uint16_t>(9 + body.size()));
    c.insert(c.end(), {static_cast<uint8_t>(interfaces.size()), 1, 0, 0x80, 50});
    c.insert(c.end(), body.begin(), body.end());
    return c;
}

const Layout* FindLayout(const std::string& name) {
    for (const Layout& l : Layouts()) {
        if (name == l.name) {
            return &l;
        }
    }
    return nullptr;
}

bool ValidPortPath(const std::string& text) {
    int depth = 0;
    size_t start = 0;
    for (;;) {
        const size_t dot = text.find('.', start);
        long long n = 0;
        // An empty part, as in "1..2" or "1.", fails the number parse. ParseEmuNumber also accepts
        // signs, octal and hex, so the first character is checked too; otherwise "01" or "0x1"
        // would be a second name for port 1.
        if (!ParseEmuNumber(text.substr(start, dot - start), 1, 15, &n) || text[start] == '0' ||
            text[start] == '+' || text[start] == '-') {
            return false;
        }
        // The depth is counted after a part has parsed, so a path of seven numbers passes and the
        // eighth is refused.
        if (++depth > 7) {
            return false;
        }
        if (dot == std::string::npos) {
            return true;
        }
        start = dot + 1;
    }
}

std::string DevicePath(const std::string& portPath) {
    std::string path = "/devices/pci0000:00/0000:00:14.0/usb1";
    size_t at = 0;
    for (;;) {
        const size_t dot = portPath.find('.', at);
        // Each step appends the whole prefix up to the next dot, not just the one number: "2.3.1"
        // adds /1-2, then /1-2.3, then /1-2.3.1.
        path += "/1-" + portPath.substr(0, dot);
        if (dot == std::string::npos) {
            return path;
        }
        at = dot + 1;
    }
}

std::string Record(const std::string& devpath, const std::string& sysPath, int devnum,
                   uint16_t vendor, uint16_t product, const std::vector<uint8_t>& descriptors) {
    char node[32], ids[32];
    std::snprintf(node, sizeof node, "bus/usb/001/%03d", devnum);
    // The trailing 100 is the device release that DeviceDescriptor writes as 0x0100; change both
    // together.
    std::snprintf(ids, sizeof ids, "%04x/%04x/100", vendor, product);
    char vendorText[8], productText[8];
    std::snprintf(vendorText, sizeof vendorText, "%04x", vendor);
    std::snprintf(productText, sizeof productText, "%04x", product);
    // Linux numbers USB nodes from minor 0 on bus 1, so device 7 has minor 6.
    const std::string minor = std::to_string(devnum - 1);
    const std::string hex = Hex(descriptors);
    std::string r;
    r += "P: " + sysPath + "\n";
    r += "N: " + std::string(node) + "=" + hex + "\n";
    r += "E: BUSNUM=001\n";
    // Skips the 12 characters of "bus/usb/001/", leaving the zero-padded number, such as "007". A
    // change to the node format must adjust this offset.
    r += "E: DEVNUM=" + std::string(node + 12) + "\n";
    r += "E: DEVNAME=/dev/" + std::string(node) + "\n";
    r += "E: DEVTYPE=usb_device\n";
    r += "E: DRIVER=usb\n";
    r += "E: PRODUCT=" + std::string(ids) + "\n";
    r += "E: SUBSYSTEM=usb\n";
    r += "E: MAJOR=189\n";
    r += "E: MINOR=" + minor + "\n";
    // The attribute lines end in a literal backslash and n, which umockdev turns into the newline
    // that ends a sysfs value, followed by a real newline that ends the record line.
    r += "A: busnum=1\\n\n";
    r += "A: devnum=" + std::to_string(devnum) + "\\n\n";
    r += "A: speed=480\\n\n";
    r += "A: bConfigurationValue=1\\n\n";
    r += "A: bNumConfigurations=1\\n\n";
    r += "A: idVendor=" + std::string(vendorText) + "\\n\n";
    r += "A: idProduct=" + std::string(productText) + "\\n\n";
    r += "A: devpath=" + devpath + "\\n\n";
    r += "A: dev=189:" + minor + "\\n\n";
    // The same hex is used for the node's contents above, so a client reads identical descriptors
    // from the node and from sysfs.
    r += "H: descriptors=" + hex + "\n";
    return r;
}

} // namespace mockusb
