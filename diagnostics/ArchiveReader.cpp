// Archive reading with libzip; the names as stored come from minizip.
#include "ArchiveReader.h"

#include "StoredEntryNames.h"

#include <zip.h>

namespace {

// Entries are unpacked piece by piece, so Read can hold the real size against its limit as it
// goes, without relying on the size the archive states.
constexpr std::size_t kReadPiece = 65536;

// A missing password and a wrong one give the same status. With traditional zip encryption a wrong
// password can pass the short initial check and show up later as Damaged.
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
        // Discarding closes the archive without writing anything. It also releases the handle that
        // an Open failing after zip_open leaves behind.
        zip_discard(m_Archive);
    }
}

ArchiveReader::Status ArchiveReader::Open(const std::string& path) {
    // One reader serves one archive: once zip_open has succeeded, a further Open is refused even
    // if the first ended in an error.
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
    // Checked before the loop, so m_Entries cannot grow past kMaxEntries.
    if (static_cast<uint64_t>(count) > kMaxEntries) {
        return Status::TooManyEntries;
    }
    for (zip_int64_t i = 0; i < count; ++i) {
        // Raw names come without character conversion, which the byte-by-byte comparison in
        // MarkZeroBytesInNames depends on.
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

// Walks the stored names in step with m_Entries and compares them byte by byte. A stored zero byte
// must face a space in the library's name and sets nameHasZero, while a stored space matches
// without setting it.
bool ArchiveReader::MarkZeroBytesInNames(const std::string& path) {
    // No name to look at, and minizip cannot open an archive that is only
    // its end record (it never looks for that record at the file's start).
    if (m_Entries.empty())
        return true;
    uint64_t declared = 0;
    std::size_t next = 0;
    bool same = true;
    const bool read = VisitStoredEntryNames(path, &declared, [&](const std::string& stored) {
        // The same entries and names as the library's, but for what it
        // turned into spaces.
        same = next < m_Entries.size();
        if (!same)
            return false;
        Entry& entry = m_Entries[next++];
        // Equal lengths are required first, which keeps the index k inside both names.
        same = stored.size() == entry.name.size();
        for (std::size_t k = 0; same && k < stored.size(); ++k) {
            same = stored[k] == '\0' ? entry.name[k] == ' ' : entry.name[k] == stored[k];
            entry.nameHasZero = entry.nameHasZero || stored[k] == '\0';
        }
        return same && next < m_Entries.size();
    });
    // The declared count and the number of names compared must both equal the library's count, so
    // a file whose two readings list different entries is refused.
    return read && same && declared == m_Entries.size() && next == m_Entries.size();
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
        // Reading on to the zero result matters: libzip compares the checksum at the end of the
        // entry, so a mismatch appears as an error from that last call.
        if (got == 0) {
            break;
        }
        // Tested before the piece is added, so data stays within maxBytes. With a limit of 100000,
        // a first piece of 65536 fits and a second would make 131072, which ends in TooLarge;
        // exactly 100000 bytes pass.
        if (data->size() + static_cast<std::size_t>(got) > maxBytes) {
            status = Status::TooLarge;
            break;
        }
        data->insert(data->end(), piece.begin(), piece.begin() + got);
    }
    zip_fclose(file);
    // Callers get the whole entry or an empty vector, not the part read before a failure.
    if (status != Status::Ok) {
        data->clear();
    }
    return status;
}
