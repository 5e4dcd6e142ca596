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

class ICmd;
class SensorVolume;

class FirmwareModel {
public:
    // The form of the reply to a command that fails.
    //   Own: what firmware built from the command classes sends, packed by
    //     the request class's own reply path with the error as pending
    //     error: the request's opcode, the error as status and no payload;
    //     the five classes that pack their normal reply regardless
    //     (Atomic_Arm_Trigger, Atomic_Barcode_Get_Data,
    //     Atomic_Barcode_Get_Details, Atomic_Get_Config,
    //     Atomic_Get_System_State) send that reply with the error as status.
    //   Atomic: an Atomic_Error reply (opcode 224) with the error as status.
    // A request whose opcode names no command (or that is too short to carry
    // one) is answered with an Atomic_Error in either form.
    enum class ErrorForm { Own, Atomic };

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
        // Commands that fail with the given status instead of running
        // (opcode -> status), answered in the error form, for failure tests.
        std::map<uint32_t, int16_t> forcedErrors;
        // Largest reply packet the host can receive; a file read that would
        // exceed it is refused with GEN_ERROR_INVALID_SIZE.
        size_t maxReplyBytes = 2 * 1024 * 1024;
        // How a command that fails is answered (see ErrorForm).
        ErrorForm errorForm = ErrorForm::Own;
    };

    explicit FirmwareModel(Options options);
    ~FirmwareModel();
    FirmwareModel(const FirmwareModel&) = delete;
    FirmwareModel& operator=(const FirmwareModel&) = delete;

    // One request packet -> one reply packet. Never empty: a request that
    // cannot be served is answered with a failure reply in the error form. Safe to call
    // from several servers' threads: like the sensor, the model serves one
    // command at a time.
    std::vector<uint8_t> Handle(const uint8_t* request, size_t length);

    // The reply to a request that fails with `status` without being run
    // (the emulator's injected error rule), in the model's error form.
    std::vector<uint8_t> Refuse(const uint8_t* request, size_t length, int16_t status);

    // True once after an Atomic_Reset was answered; the transport server then
    // takes the sensor's interface down for the restart.
    bool TakeResetRequest();

    const Options& GetOptions() const { return m_Options; }

private:
    std::vector<uint8_t> Serve(uint32_t opcode, const uint8_t* request, size_t length);
    // A new object of the opcode's class for the sensor's side of one
    // exchange, or null when the opcode names no command (224 included).
    std::unique_ptr<ICmd> NewCommand(uint32_t opcode) const;
    // The failure reply of cmd's command with `status`, in the error form.
    std::vector<uint8_t> FailureReply(ICmd& cmd, int16_t status);
    // The failure reply for an opcode without an object at hand.
    std::vector<uint8_t> FailureReply(uint32_t opcode, int16_t status);
    static std::vector<uint8_t> AtomicErrorReply(int16_t status);

    Options m_Options;
    std::mutex m_Lock; // one command at a time
    std::unique_ptr<SensorVolume> m_Volume;
    bool m_ResetRequested = false;
};
