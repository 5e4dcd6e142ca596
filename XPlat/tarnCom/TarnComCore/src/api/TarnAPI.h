// The device API: the flat functions through which everything outside the
// device access library talks to a sensor. Each call returns a status code
// (a 16-bit signed value widened to int); 0 is GEN_OK, any code not listed
// below is a status the sensor itself sent in an Atomic_Error reply.
//
// Calling order: Tarn_Open, any number of command functions, Tarn_Close.
// A connection record must not be used by two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>

// Status codes the library produces itself.
enum : int {
    GEN_OK = 0,
    GEN_ERROR_START = 128,        // transport opened without a device entry
    GEN_INVALID_ARGUEMENT = 136,  // a null buffer where data must go (spelled as the table has it)
    GEN_ERROR_COMM_TIMEOUT = 139, // no request object, or no usable reply
    GEN_ERROR_INVALID_SIZE = 150, // a name, data or reply size out of bounds
    GEN_ERROR_DEVICE_NOT_FOUND = 162, // Tarn_Open: no sensor at that index
    GEN_ERROR_DEVICE_NOT_READY = 163, // Tarn_Open: transport failed; or record not open
    GEN_ERROR_PIPE_READ = 164,        // reading from the device service failed
    GEN_ERROR_PIPE_WRITE = 165,       // writing to the device service failed
};

// Longest sensor file name in bytes, counting the terminating zero the callers
// pass with it.
constexpr int TARN_MAX_NAME_LENGTH = 64;
// Largest data block one Tarn_File_Write request can carry.
constexpr uint32_t TARN_MAX_WRITE_SIZE = 0x100000;
// The buffer size the configuration core reads sensor files into; the default
// capacity of Tarn_File_Read.
constexpr uint32_t TARN_FILE_READ_DEFAULT_CAPACITY = 0x80000;

// First handle slot value that selects TransportRS232_NX on a serial record.
constexpr uint32_t TARN_SERIAL_VARIANT_NX = 0x80000000u;

class ITransport;

// One sensor connection, owned by the caller and zero-filled before Tarn_Open.
// The field order is the historical one: five 32-bit fields and the link. On
// the original 32-bit build the link was 32 bits too and the record 24 bytes;
// here it is a pointer, so the record is 32 bytes (4 bytes of padding before
// the link). The record never travels on a wire, only its order matters.
struct TarnConnection {
    int32_t deviceIndex;  // which sensor among those the device handler finds
    int32_t firstHandle;  // serial variant selector before open; USB IN pipe after
    int32_t secondHandle; // USB OUT pipe after open
    int32_t comPort;      // serial only, 1-based
    int32_t baudRate;     // serial only; 0 or 255 = USB or device service
    ITransport* link;     // null = closed; the connection's transport while open
};

// True when the record asks for a serial connection.
inline bool TarnIsSerialRecord(const TarnConnection& c) {
    return c.baudRate != 0 && c.baudRate != 255;
}

// A sensor file or directory entry, byte for byte as it travels on the wire.
struct TarnFileAttributes {
    uint32_t size;        // data bytes of the file
    uint32_t timeStamp;   // seconds since 1970-01-01 UTC, low 32 bits
    uint32_t reserved[3]; // carried unchanged in both directions
    uint32_t kind;        // TARN_ENTRY_FILE or TARN_ENTRY_DIRECTORY
};
static_assert(sizeof(TarnFileAttributes) == 24, "file attributes record is 24 bytes on the wire");

constexpr uint32_t TARN_ENTRY_FILE = 1;
constexpr uint32_t TARN_ENTRY_DIRECTORY = 2;

// The sensor's configuration record as Atomic_Get_Config returns it.
#pragma pack(push, 1)
struct TarnConfigRecord {
    uint16_t vendorId;
    uint16_t productId;
    uint16_t serialNumber;
    uint16_t unused6;
    uint16_t firmwareRev;
    uint8_t rest[118]; // carried unchanged, not interpreted
};
#pragma pack(pop)
static_assert(sizeof(TarnConfigRecord) == 128, "configuration record is 128 bytes on the wire");
constexpr uint32_t TARN_CONFIG_RECORD_SIZE = 128;

// Finds sensor conn->deviceIndex (from the device service when it answers,
// else among the USB sensors; or the serial port a serial record names) and
// opens a transport for it. 0, or 162/164/165 from the lookup, or 163 when no
// transport could be made ready. On failure the record is left closed.
int Tarn_Open(TarnConnection* conn);

// Takes the connection down. Always 0, also for a record that is not open.
int Tarn_Close(TarnConnection* conn);

// Number of reachable sensors: 0 when the device service query fails, -1 when
// there is no service and the USB enumeration fails. Needs no connection.
int Tarn_Get_Num_Devices(int32_t* count);

// Every function below runs exactly one exchange on an open record. On a
// record that is not open (null, or its link is not a transport this library
// opened) they return GEN_ERROR_DEVICE_NOT_READY (163) without touching any
// transport. A null pointer where results or data must go gives
// GEN_INVALID_ARGUEMENT (136), nothing sent. A reply whose header status is
// not 0 gives that status and nothing is copied: an Atomic_Error, the
// sensor's error in the command's own class whatever its payload length
// (the bare header, or a normal reply), or a parsable reply of another
// class. When the sensor answers with a reply of another class than the
// expected one (or with an Atomic_Error whose status is 0), the functions
// that copy results out return GEN_ERROR_COMM_TIMEOUT and copy nothing; so
// do they for a reply of their class with status 0 that is shorter than its
// layout (a cut reply).

// Copies the 128-byte configuration record to config.
int Tarn_Get_Config(TarnConnection* conn, TarnConfigRecord* config);

// Restarts the sensor; its interface disappears for a while afterwards.
int Tarn_Reset(TarnConnection* conn);

// Reads a sensor file. nameLength counts the bytes sent (the callers include
// the terminating zero); over 64 gives 150 and nothing is sent. attrs is
// zeroed before the exchange. On success the file's bytes go to data and its
// attributes to attrs. A file larger than capacity is refused with 150 and
// nothing is copied (attrs stays zeroed).
int Tarn_File_Read(TarnConnection* conn, const char* name, int nameLength, unsigned char* data,
                   TarnFileAttributes* attrs, uint32_t capacity = TARN_FILE_READ_DEFAULT_CAPACITY);

// Writes a sensor file of attrs.size bytes from data. The time stamp is
// replaced by the current time; the other words go out as given. A name over
// 64 bytes or a size over 1,048,576 gives 150 and nothing is sent.
int Tarn_File_Write(TarnConnection* conn, const char* name, int nameLength,
                    const unsigned char* data, TarnFileAttributes attrs);

// Changes the sensor's current directory (name over 64 bytes: 150, nothing sent).
int Tarn_File_CD(TarnConnection* conn, const char* name, int nameLength);

// Starts / continues a listing of the current directory. On success the
// entry's attributes, its name bytes as received (no terminating zero is
// added) and the name length are copied out. The name buffer holds
// nameCapacity bytes (64 by default); a longer name gives 150 and nothing is
// copied. The sensor ends the listing with a non-zero status.
int Tarn_File_Dir_FindFirst(TarnConnection* conn, TarnFileAttributes* attrs, char* name,
                            int32_t* nameLength, int32_t nameCapacity = TARN_MAX_NAME_LENGTH);
int Tarn_File_Dir_FindNext(TarnConnection* conn, TarnFileAttributes* attrs, char* name,
                           int32_t* nameLength, int32_t nameCapacity = TARN_MAX_NAME_LENGTH);

// Deletes a sensor file (name over 64 bytes: 150, nothing sent).
int Tarn_File_Delete(TarnConnection* conn, const char* name, int nameLength);
