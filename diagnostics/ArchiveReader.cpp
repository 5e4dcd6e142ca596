// Archive reading with libzip.
#include "ArchiveReader.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::size_t kReadPiece = 65536;
// Record sizes and signatures of the zip format's directory records.
constexpr std::size_t kEndRecord = 22;       // end of central directory
constexpr std::size_t kEndLocator64 = 20;    // zip64 end of central directory locator
constexpr std::size_t kEndRecord64 = 56;     // zip64 end of central directory
constexpr std::size_t kDirectoryHeader = 46; // one central directory file header
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kLocator64Signature = 0x07064b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kHeaderSignature = 0x02014b50;
// A central directory larger than this is not a backup's.
constexpr uint64_t kLargestDirectory = uint64_t(64) << 20;

uint64_t Le(const uint8_t* p, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

// Bytes [offset, offset + size) of the archive file, read through the zip
// library's own file source.
class ArchiveBytes {
public:
    explicit ArchiveBytes(const std::string& path) {
        zip_error_t error;
        zip_error_init(&error);
        m_Source = zip_source_file_create(path.c_str(), 0, -1, &error);
        zip_error_fini(&error);
        zip_stat_t st;
        if (m_Source && zip_source_open(m_Source) == 0) {
            m_Open = true;
            if (zip_source_stat(m_Source, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
                m_Size = st.size;
        }
    }
    ~ArchiveBytes() {
        if (m_Open)
            zip_source_close(m_Source);
        if (m_Source)
            zip_source_free(m_Source);
    }
    ArchiveBytes(const ArchiveBytes&) = delete;
    ArchiveBytes& operator=(const ArchiveBytes&) = delete;

    uint64_t Size() const { return m_Size; }

    bool Read(uint64_t offset, std::size_t size, std::vector<uint8_t>* out) {
        out->assign(size, 0);
        if (!m_Open || offset > m_Size || size > m_Size - offset ||
            zip_source_seek(m_Source, zip_int64_t(offset), SEEK_SET) != 0)
            return false;
        std::size_t got = 0;
        while (got < size) {
            const zip_int64_t n = zip_source_read(m_Source, out->data() + got, size - got);
            if (n <= 0)
                return false;
            got += std::size_t(n);
        }
        return true;
    }

private:
    zip_source_t* m_Source = nullptr;
    bool m_Open = false;
    uint64_t m_Size = 0;
};

// Where the central directory lies and how many headers it holds, from the
// end record found at the very end of the file (after its comment), or the
// zip64 record it points to. The directory is taken to lie right before
// that record, as in every archive a zip writer makes.
bool FindDirectory(ArchiveBytes& file, uint64_t* start, uint64_t* size, uint64_t* count) {
    const uint64_t tailSize = std::min<uint64_t>(file.Size(), kEndRecord + 0xFFFF);
    std::vector<uint8_t> tail;
    if (tailSize < kEndRecord || !file.Read(file.Size() - tailSize, std::size_t(tailSize), &tail))
        return false;
    for (std::size_t at = tail.size() - kEndRecord + 1; at-- > 0;) {
        const uint8_t* end = tail.data() + at;
        if (Le(end, 4) != kEndSignature || at + kEndRecord + Le(end + 20, 2) != tail.size())
            continue;
        const uint64_t endAt = file.Size() - tailSize + at;
        *count = Le(end + 10, 2);
        *size = Le(end + 12, 4);
        uint64_t recordAt = endAt;
        if (*count == 0xFFFF || *size == 0xFFFFFFFF || Le(end + 16, 4) == 0xFFFFFFFF) {
            std::vector<uint8_t> locator, end64;
            if (endAt < kEndLocator64 ||
                !file.Read(endAt - kEndLocator64, kEndLocator64, &locator) ||
                Le(locator.data(), 4) != kLocator64Signature)
                return false;
            recordAt = Le(locator.data() + 8, 8);
            if (!file.Read(recordAt, kEndRecord64, &end64) ||
                Le(end64.data(), 4) != kEnd64Signature)
                return false;
            *count = Le(end64.data() + 32, 8);
            *size = Le(end64.data() + 40, 8);
        }
        if (*size > recordAt || *size > kLargestDirectory)
            return false;
        *start = recordAt - *size;
        return true;
    }
    return false;
}

ArchiveReader::Status StatusForZipError(int code) {
    switch (code) {
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_NOPASSWD:
        return ArchiveReader::Status::WrongPassword;
    case ZIP_ER_CRC:
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_INCONS:
        return ArchiveReader::Status::Damaged;
    default:
        return ArchiveReader::Status::Failed;
    }
}

} // namespace

ArchiveReader::~ArchiveReader() {
    if (m_Archive) {
        zip_discard(m_Archive);
    }
}

ArchiveReader::Status ArchiveReader::Open(const std::string& path) {
    if (m_Archive) {
        return Status::Failed;
    }
    int error = 0;
    m_Archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!m_Archive) {
        switch (error) {
        case ZIP_ER_NOENT:
            return Status::Missing;
        case ZIP_ER_NOZIP:
        case ZIP_ER_INCONS:
            return Status::NotAnArchive;
        default:
            return Status::Failed;
        }
    }
    const zip_int64_t count = zip_get_num_entries(m_Archive, 0);
    if (count < 0) {
        return Status::NotAnArchive;
    }
    if (static_cast<uint64_t>(count) > kMaxEntries) {
        return Status::TooManyEntries;
    }
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(m_Archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (!name) {
            return Status::NotAnArchive;
        }
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(m_Archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 ||
            !(st.valid & ZIP_STAT_ENCRYPTION_METHOD)) {
            return Status::NotAnArchive;
        }
        Entry entry;
        entry.name = name;
        entry.index = static_cast<uint64_t>(i);
        entry.folder = !entry.name.empty() && entry.name.back() == '/';
        entry.encrypted = st.encryption_method != ZIP_EM_NONE;
        m_Entries.push_back(entry);
    }
    return MarkZeroBytesInNames(path) ? Status::Ok : Status::NotAnArchive;
}

bool ArchiveReader::MarkZeroBytesInNames(const std::string& path) {
    ArchiveBytes file(path);
    uint64_t start = 0, size = 0, count = 0;
    std::vector<uint8_t> directory;
    if (!FindDirectory(file, &start, &size, &count) || count != m_Entries.size() ||
        !file.Read(start, std::size_t(size), &directory))
        return false;
    std::size_t at = 0;
    for (Entry& entry : m_Entries) {
        if (directory.size() - at < kDirectoryHeader || Le(&directory[at], 4) != kHeaderSignature)
            return false;
        const std::size_t nameLength = std::size_t(Le(&directory[at + 28], 2));
        const std::size_t rest = nameLength + std::size_t(Le(&directory[at + 30], 2)) +
                                 std::size_t(Le(&directory[at + 32], 2));
        // The same name as the library's, but for what it turned into spaces.
        if (directory.size() - at - kDirectoryHeader < rest || nameLength != entry.name.size())
            return false;
        const uint8_t* name = &directory[at + kDirectoryHeader];
        for (std::size_t k = 0; k < nameLength; ++k) {
            if (name[k] == 0 ? entry.name[k] != ' ' : uint8_t(entry.name[k]) != name[k])
                return false;
            entry.nameHasZero = entry.nameHasZero || name[k] == 0;
        }
        at += kDirectoryHeader + rest;
    }
    return true;
}

ArchiveReader::Status ArchiveReader::Read(const Entry& entry, const std::string& password,
                                          std::size_t maxBytes, std::vector<uint8_t>* data) {
    data->clear();
    if (!m_Archive) {
        return Status::Failed;
    }
    zip_file_t* file = zip_fopen_index_encrypted(m_Archive, entry.index, 0, password.c_str());
    if (!file) {
        return StatusForZipError(zip_error_code_zip(zip_get_error(m_Archive)));
    }
    Status status = Status::Ok;
    std::vector<uint8_t> piece(kReadPiece);
    for (;;) {
        const zip_int64_t got = zip_fread(file, piece.data(), piece.size());
        if (got < 0) {
            status = StatusForZipError(zip_error_code_zip(zip_file_get_error(file)));
            break;
        }
        if (got == 0) {
            break;
        }
        if (data->size() + static_cast<std::size_t>(got) > maxBytes) {
            status = Status::TooLarge;
            break;
        }
        data->insert(data->end(), piece.begin(), piece.begin() + got);
    }
    zip_fclose(file);
    if (status != Status::Ok) {
        data->clear();
    }
    return status;
}
