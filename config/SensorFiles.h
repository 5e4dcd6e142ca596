// Reading the sensor's files over an open connection: one file into memory,
// and the settings document.
// A step that fails says which device call failed and with what status, so
// that its caller reports it with one call of its own reporter.
#pragma once

#include "api/TarnAPI.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// A directory listing is cut off after this many entries: a sensor that never
// ends a listing must neither hang a search nor exhaust memory.
constexpr std::size_t kMaxListingEntries = 100000;

// The sensor's "no more entries": the status that ends a listing whole.
constexpr int kEndOfListing = 142;

extern const char kSettingsDocumentPath[]; // "A:/config/FWIni.xml"

// Where a step on the sensor stopped: nowhere (Ok), at a device call that
// failed (its API name and status, as the status reports name them), or at a
// failure of ours that carries the text the user is shown.
struct SensorStep {
    int status = GEN_OK;
    const char* call = nullptr;
    const char* text = nullptr;

    bool Ok() const { return !call && !text; }
    static SensorStep Failed(const char* call, int status) { return {status, call, nullptr}; }
    static SensorStep Refused(const char* text) { return {GEN_OK, nullptr, text}; }
};

// A sensor file read whole: its bytes and the size word the read returned.
struct SensorFileData {
    std::unique_ptr<unsigned char[]> bytes;
    uint32_t size = 0;

    const char* Text() const { return reinterpret_cast<const char*>(bytes.get()); }
};

// Reads the sensor file path (sent with its terminating zero) into a fresh
// zeroed buffer of capacity bytes. A buffer that cannot be had fails with
// noBufferText, or without one as Tarn_File_Read with GEN_ERROR_INVALID_SIZE
// (the status the API gives a file that does not fit).
SensorStep ReadSensorFile(TarnConnection* sensor, const std::string& path, SensorFileData* file,
                          uint32_t capacity = TARN_FILE_READ_DEFAULT_CAPACITY,
                          const char* noBufferText = nullptr);

// The settings document read into the 512 KiB read buffer, over the open
// connection.
SensorStep ReadSettingsDocument(TarnConnection* sensor, SensorFileData* file);

// The same on a connection of its own: opens sensor 0, reads, closes (the
// close's result is not examined).
SensorStep ReadSettingsDocument(SensorFileData* file);
