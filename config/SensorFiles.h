// Reading the sensor's files and folders over an open connection: one file
// into memory, the settings document, one folder's listing entry by entry.
// A step that fails says which device call failed and with what status, so
// that its caller reports it with one call of its own reporter.
#pragma once

#include "SensorConnection.h"
#include "ToolLocks.h"
#include "api/TarnAPI.h"
#include "platform/ZeroedPages.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A directory listing is cut off after this many entries: a sensor that never
// ends a listing must neither hang a search nor exhaust memory.
constexpr std::size_t kMaxListingEntries = 100000;

// The sensor's "no more entries": the status that ends a listing whole.
constexpr int kEndOfListing = 142;

extern const char kSettingsDocumentPath[]; // "A:/config/FWIni.xml"
extern const char kPolicyFolder[];         // "A:/config/policy"

// A sensor file read whole: its bytes and the size word the read returned.
struct SensorFileData {
    plat::Bytes bytes;
    uint32_t size = 0;

    const char* Text() const { return reinterpret_cast<const char*>(bytes.get()); }
};

// Reads the sensor file path (sent with its terminating zero) into a fresh
// zeroed buffer of capacity bytes (mapped pages when it is large, so that
// only the part the file fills costs anything). A buffer that cannot be had fails with
// noBufferText, or without one as Tarn_File_Read with GEN_ERROR_INVALID_SIZE
// (the status the API gives a file that does not fit).
SensorStep ReadSensorFile(TarnConnection* sensor, const std::string& path, SensorFileData* file,
                          uint32_t capacity = TARN_FILE_READ_DEFAULT_CAPACITY,
                          const char* noBufferText = nullptr);

// The settings document read into the 512 KiB read buffer, over the open
// connection.
SensorStep ReadSettingsDocument(TarnConnection* sensor, SensorFileData* file);

// The same on a connection of its own: opens the chosen sensor, reads,
// closes (the close's result is not examined).
SensorStep ReadSettingsDocument(const SensorChoice& choice, SensorFileData* file);

// One folder's listing, an entry at a time. The first Next changes to the
// folder and asks for the first entry, each further one for the next entry,
// until a call answers non-zero or kMaxListingEntries entries were listed.
// The listing lock is held for the object's life: from before the change of
// folder until the caller is done with the names it listed.
class SensorListing {
public:
    // Names longer than nameCapacity bytes end the listing (the API refuses
    // them with GEN_ERROR_INVALID_SIZE).
    SensorListing(TarnConnection* sensor, std::string folder,
                  int32_t nameCapacity = TARN_MAX_NAME_LENGTH);
    SensorListing(const SensorListing&) = delete;
    SensorListing& operator=(const SensorListing&) = delete;

    // True with the next entry; false when the listing has stopped.
    bool Next();

    // The entry of the last successful Next, as the sensor reported it: the
    // attributes, the name bytes (no terminating zero added) and their count.
    const TarnFileAttributes& Attributes() const { return m_Attributes; }
    const char* NameBytes() const { return m_Name.data(); }
    int32_t NameLength() const { return m_NameLength; }
    // The name as text: cut at that count (which may or may not include a
    // terminating zero) and at the first zero byte.
    std::string Name() const;
    std::size_t Count() const { return m_Count; } // entries listed so far

    // Why the listing stopped, once Next answered false.
    bool CutOff() const { return m_CutOff; } // kMaxListingEntries reached; nothing failed
    bool Ended() const; // the sensor ended it: kEndOfListing for the first or a next entry
    SensorStep Stop() const { return m_Stop; } // the call that answered non-zero; Ok when cut off

private:
    ToolLock m_Lock;
    TarnConnection* m_Sensor;
    std::string m_Folder;
    std::vector<char> m_Name;
    TarnFileAttributes m_Attributes{};
    int32_t m_NameLength = 0;
    std::size_t m_Count = 0;
    bool m_Entered = false; // the change of folder succeeded
    bool m_Stopped = false;
    bool m_CutOff = false;
    SensorStep m_Stop;
};
