// The sensor's half of the command protocol: a model of the firmware that
// turns one request packet into one reply packet, with drive "A:" backed by a
// folder on the host. It has no transport of its own; the emulator's servers
// feed it the packets they receive and send back what it answers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class SensorVolume;

class FirmwareModel {
public:
    // An entry that a listing reports although no such file exists on the
    // host: lets tests hand the host side names a real volume would never
    // produce ("..", "a/b", "", over-long names, backslashes).
    struct InjectedEntry {
        std::string folder;      // sensor path of the listed folder, e.g. "A:/config"
        std::string name;        // raw name bytes as they go on the wire
        uint32_t kind = 1;       // entry kind word: 1 file, 2 directory
        uint32_t size = 0;       // size word
        uint32_t timeStamp = 0;  // time stamp word
        int64_t lengthWord = -1; // name length word sent; -1 = the name's own length
    };

    struct Options {
        std::string imageDir; // host folder that is drive "A:"
        uint32_t vendorId = 0x1FAE;
        uint32_t productId = 0x212C;
        uint32_t serialNumber = 1234;
        uint32_t firmwareRev = 8200;
        // Listed names (and the current directory) report a length that
        // counts one terminating zero byte, which then also goes on the wire.
        bool nameLengthCountsNul = false;
        // The 128-byte configuration record; the four identity fields above
        // are written over offsets 0, 2, 4 and 8, the rest is sent as given.
        std::array<uint8_t, 128> configRecord{};
        // Extra listing entries, reported after the folder's real entries in
        // the order given.
        std::vector<InjectedEntry> injectedEntries;
        // Sensor paths of folders whose listing never ends (a firmware that
        // keeps answering FindNext).
        std::vector<std::string> endlessFolders;
        // Commands answered with an Atomic_Error of the given status instead
        // of their normal behaviour (opcode -> status), for failure tests.
        std::map<uint32_t, int16_t> forcedErrors;
        // Largest reply packet the host can receive; a file read that would
        // exceed it is refused with GEN_ERROR_INVALID_SIZE.
        size_t maxReplyBytes = 2 * 1024 * 1024;
        // Failures are normally Atomic_Error replies. When set, they are
        // instead the request class's own pending-error reply (its opcode,
        // the error as status, no payload), for host-side tests of that form.
        bool errorsWithOwnOpcode = false;
    };

    explicit FirmwareModel(Options options);
    ~FirmwareModel();
    FirmwareModel(const FirmwareModel&) = delete;
    FirmwareModel& operator=(const FirmwareModel&) = delete;

    // One request packet -> one reply packet. Never empty: a request that
    // cannot be served is answered with an Atomic_Error packet. Safe to call
    // from several servers' threads: like the sensor, the model serves one
    // command at a time.
    std::vector<uint8_t> Handle(const uint8_t* request, size_t length);

    // True once after an Atomic_Reset was answered; the transport server then
    // takes the sensor's interface down for the restart.
    bool TakeResetRequest();

    const Options& GetOptions() const { return m_Options; }

private:
    std::vector<uint8_t> Serve(uint32_t opcode, const uint8_t* request, size_t length);
    std::vector<uint8_t> ErrorReply(uint32_t opcode, int16_t status);

    Options m_Options;
    std::mutex m_Lock; // one command at a time
    std::unique_ptr<SensorVolume> m_Volume;
    bool m_ResetRequested = false;
};
