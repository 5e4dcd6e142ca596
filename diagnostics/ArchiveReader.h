// Reading a diagnostics archive back (CorvCtl restore). The archive is
// outside input: entry names are handed out as raw bytes for the caller to
// judge, declared sizes are never used to size anything, and every read is
// capped. Beside ArchiveWriter, the only code that knows libzip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct zip;

class ArchiveReader {
public:
    enum class Status {
        Ok,
        Missing,      // no file at the path
        NotAnArchive, // not a zip file, or one whose directory is broken
        TooManyEntries,
        WrongPassword, // the entry's password check failed
        Damaged,       // decompression or the checksum failed after the password check
        TooLarge,      // more bytes than the caller's limit
        Failed,        // anything else (the file could not be read)
    };

    struct Entry {
        std::string name; // the bytes as stored, a zero byte given as a space
        bool folder = false;
        bool encrypted = false;   // stored under a password
        bool nameHasZero = false; // the stored name holds a zero byte
        uint64_t index = 0;
    };

    // Entries beyond this many are refused as a whole archive.
    static constexpr std::size_t kMaxEntries = 100000;

    ArchiveReader() = default;
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // Opens the archive read-only and lists its entries.
    Status Open(const std::string& path);

    const std::vector<Entry>& Entries() const { return m_Entries; }

    // The entry's content, decrypted with password (an entry stored without
    // encryption is read as it is). At most maxBytes are kept: TooLarge when
    // the entry holds more, whatever size it declares.
    Status Read(const Entry& entry, const std::string& password, std::size_t maxBytes,
                std::vector<uint8_t>* data);

private:
    // Marks the entries whose stored name holds a zero byte, from the names
    // as minizip reads them: libzip hands such a name over with a space in
    // its place. False when minizip reads other entries than libzip did.
    bool MarkZeroBytesInNames(const std::string& path);

    zip* m_Archive = nullptr;
    std::vector<Entry> m_Entries;
};
