// Drive "A:" of the emulated sensor, backed by a folder on the host: the
// current directory, the listing cursor and the file operations, each
// answering a sensor status code (fwstatus). No host file outside the
// backing folder is ever read, written or removed: names are resolved
// lexically first (SensorPath), then component by component on the host,
// and every link met on the way must resolve inside the folder.
//
// Names are looked up as on a FAT volume: an exact match first, else the
// first entry in byte order that matches without ASCII case; names keep the
// case they were created with.
#pragma once

#include "firmware/SensorPath.h"

#include <cstdint>
#include <string>
#include <vector>

class SensorVolume {
public:
    struct Entry {
        std::string name;
        uint32_t size = 0;
        uint32_t timeStamp = 0;
        uint32_t kind = 1;       // 1 file, 2 directory
        int64_t lengthWord = -1; // injected entries may lie about their length
        bool injected = false;
    };

    // Prefix of the temporary files of atomic writes; such files are never
    // listed nor reachable by name.
    static constexpr const char* kTempPrefix = ".corv-tmp-";

    explicit SensorVolume(const std::string& imageDir);

    // Injected listing entries for the folder at sensor path folder.
    void Inject(const std::string& folder, const Entry& entry);
    // The listing of the folder at sensor path folder never ends: past its
    // entries it goes on with empty files "more-1", "more-2", ...
    void MakeEndless(const std::string& folder);

    int ChangeDir(const std::string& name);
    const SensorParts& CurrentDir() const { return m_Cwd; }
    // Attributes of the current directory itself (kind 2).
    Entry CurrentDirEntry() const;

    // Starts a listing of the current directory; the first entry goes to out.
    int FindFirst(Entry& out);
    int FindNext(Entry& out);

    // Longest entry name a listing may report; longer host names are left
    // out of listings, since no reply could carry them.
    void SetMaxListedName(size_t bytes) { m_MaxListedName = bytes; }

    int ReadFile(const std::string& name, std::vector<uint8_t>& data, Entry& attrs,
                 uint64_t maxBytes);
    int WriteFile(const std::string& name, const uint8_t* data, size_t size);
    int Delete(const std::string& name);
    int Format();

    // What a restart does: back to the root, no listing in progress.
    void Restart();

private:
    struct Resolved {
        std::string hostPath;  // real host path (links resolved)
        std::string entryPath; // the last component in its parent, unresolved
        SensorParts parts;     // sensor components in their stored case
        bool exists = false;
        bool isDir = false;
    };
    // Resolves parts on the host. With forCreate, the last component may be
    // missing (then hostPath names it in its parent). False when the path
    // leaves the backing folder, a folder on the way is missing, or the root
    // itself is unusable.
    bool Resolve(const SensorParts& parts, bool forCreate, Resolved& out) const;
    bool Inside(const std::string& real) const;
    bool ParseName(const std::string& name, SensorParts& out) const;

    std::string m_Root; // real path of the backing folder; empty when unusable
    SensorParts m_Cwd;
    size_t m_MaxListedName = 64;
    struct Injection {
        SensorParts folder;
        Entry entry;
    };
    std::vector<Injection> m_Injected;
    std::vector<SensorParts> m_Endless;
    bool m_ListingEndless = false; // the listing under way is of an endless folder
    std::vector<Entry> m_Listing;
    size_t m_Cursor = 0;
    bool m_ListingActive = false;
};
