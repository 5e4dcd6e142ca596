// The diagnostics archive through libzip; file contents are deflated and
// encrypted by worker threads on every core while the caller is still
// reading the next files, and libzip writes them as they are.
#include "ArchiveWriter.h"
#include "ZipEncryption.h"

#include "platform/Files.h"
#include "platform/SecureRandom.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Info-ZIP zip's default level: the archive is as small as that tool's.
constexpr zip_uint32_t kDeflateLevel = 6;
// libzip's own deflate settings, so that an entry deflated here carries the
// same bytes and flags as one libzip deflates itself: raw deflate, the
// largest window and memory level, and for this level the "normal" option
// bits (none set) in the general purpose flags.
constexpr int kDeflateMemLevel = 9;
constexpr zip_uint16_t kNormalOptionBits = 0x0000;
constexpr zip_uint16_t kOptionBitsMask = 0x0006;
// Read bytes waiting to be deflated beyond which the reader waits for the
// workers, so that memory stays bounded when they fall behind.
constexpr std::size_t kMostWaitingBytes = std::size_t(8) << 20;

std::string EntryName(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// The password lives only as long as the archive; wipe it before the
// memory goes back to the heap.
void Wipe(std::string& secret) {
    volatile char* bytes = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i)
        bytes[i] = 0;
    secret.clear();
}

// One file's content on its way into the archive.
struct PendingEntry {
    plat::Bytes input;
    std::size_t size = 0;
    plat::FileStamp stamp;
    // Set by a worker under the compressor's lock.
    bool done = false;
    bool failed = false;
    // The encryption header, then the deflated bytes, all encrypted.
    std::vector<unsigned char> deflated;
    zip_uint32_t crc = 0;
    // Read position of libzip's reads, and the error it asks for.
    std::size_t position = 0;
    zip_error_t error;
};

// The archive's temporary file and the zip library's scratch file beside it
// ("<temporary file>.XXXXXX", made while closing and then renamed onto the
// temporary file): the run's own, by name. The close may go on meanwhile (an
// interrupt ends the program from another thread), so the scratch file goes
// first and the temporary file after it, twice over: a rename that comes in
// between then finds its scratch file gone or the temporary file still to go.
void RemoveTemporaryFiles(const std::string& tempPath) {
    const std::size_t slash = tempPath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : tempPath.substr(0, slash);
    const std::string scratch = tempPath.substr(slash + 1) + ".";
    for (int round = 0; round < 2; ++round) {
        std::vector<plat::PathInfo> entries;
        (void)plat::ListFolder(folder, entries);
        for (const plat::PathInfo& entry : entries)
            if (entry.kind == plat::EntryKind::File && entry.name.rfind(scratch, 0) == 0)
                (void)plat::RemoveFile(folder + "/" + entry.name);
        (void)plat::RemoveFile(tempPath);
    }
}

// The n-th name Close tries for path: path itself, then "<stem>_<n><ext>".
std::string CandidatePath(const std::string& path, int n) {
    if (n == 1)
        return path;
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    const std::size_t cut =
        dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path.size() : dot;
    return path.substr(0, cut) + "_" + std::to_string(n) + path.substr(cut);
}

// How many names Close tries before it gives up.
constexpr int kMostCandidates = 1000;

// The traditional encryption header: 11 random bytes, then the check byte
// that readers compare once they have decrypted the header. An entry
// without a data descriptor (libzip writes none for data it is handed
// encrypted) checks against the high byte of its CRC.
constexpr std::size_t kEncryptionHeaderBytes = 12;

// One worker's deflate stream and output buffer, kept from entry to entry:
// a stream costs about 400 KiB of tables that would otherwise be mapped,
// zeroed and unmapped again for every file.
class Deflater {
public:
    explicit Deflater(const corv_zip_keys& keys) : m_passwordKeys(keys) {}
    ~Deflater() {
        if (m_ready)
            deflateEnd(&m_stream);
        corv_zip_keys_wipe(&m_keys);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Deflates and encrypts the entry's input into entry.deflated and drops
    // the input.
    bool Deflate(PendingEntry& entry) {
        const bool ok = Run(entry);
        entry.input.reset();
        return ok;
    }

private:
    bool Run(PendingEntry& entry) {
        if (!m_ready) {
            if (deflateInit2(&m_stream, int(kDeflateLevel), Z_DEFLATED, -MAX_WBITS,
                             kDeflateMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
                return false;
            m_ready = true;
        } else if (deflateReset(&m_stream) != Z_OK) {
            return false;
        }
        try {
            const std::size_t bound = deflateBound(&m_stream, uLong(entry.size));
            if (m_buffer.size() < bound)
                m_buffer.resize(bound);
        } catch (const std::bad_alloc&) {
            return false;
        }
        m_stream.next_in = entry.input.get();
        m_stream.avail_in = uInt(entry.size);
        m_stream.next_out = m_buffer.data();
        m_stream.avail_out = uInt(m_buffer.size());
        if (deflate(&m_stream, Z_FINISH) != Z_STREAM_END)
            return false;
        entry.crc = zip_uint32_t(crc32(crc32(0, nullptr, 0), entry.input.get(), uInt(entry.size)));
        try {
            // Held until Close: no more than the header and the deflated bytes.
            entry.deflated.resize(kEncryptionHeaderBytes + m_stream.total_out);
        } catch (const std::bad_alloc&) {
            return false;
        }
        unsigned char* header = entry.deflated.data();
        if (!plat::SecureRandom(header, kEncryptionHeaderBytes - 1))
            return false;
        header[kEncryptionHeaderBytes - 1] = static_cast<unsigned char>(entry.crc >> 24);
        std::memcpy(header + kEncryptionHeaderBytes, m_buffer.data(), m_stream.total_out);
        m_keys = m_passwordKeys;
        corv_zip_encrypt(&m_keys, entry.deflated.data(), entry.deflated.size());
        // The output buffer of one large file is not kept for small ones.
        if (m_buffer.size() > kKeptBuffer) {
            m_buffer.clear();
            m_buffer.shrink_to_fit();
        }
        return true;
    }

    static constexpr std::size_t kKeptBuffer = std::size_t(256) << 10;
    z_stream m_stream{};
    bool m_ready = false;
    std::vector<unsigned char> m_buffer;
    const corv_zip_keys& m_passwordKeys;
    corv_zip_keys m_keys{};
};

} // namespace

// Deflates queued entries on worker threads, as many as the machine has
// cores, each taking the oldest waiting entry; libzip waits for an entry's
// result when it comes to write it. Workers start only when the ones there
// are all busy, so a small tree starts few.
class EntryCompressor {
public:
    explicit EntryCompressor(const std::string& password) {
        corv_zip_keys_init(&m_keys, password.c_str());
        const unsigned cores = std::thread::hardware_concurrency();
        m_mostWorkers = cores ? cores : 1;
        // The first worker now: failing to get even one shows here.
        m_workers.emplace_back([this] { Work(); });
    }
    ~EntryCompressor() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (auto& worker : m_workers)
            worker.join();
        corv_zip_keys_wipe(&m_keys);
    }
    EntryCompressor(const EntryCompressor&) = delete;
    EntryCompressor& operator=(const EntryCompressor&) = delete;

    void Queue(const std::shared_ptr<PendingEntry>& entry) {
        bool another = false;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_finished.wait(lock, [&] { return m_waitingBytes < kMostWaitingBytes; });
            m_queue.push_back(entry);
            m_waitingBytes += entry->size;
            another = m_queue.size() > m_idle && m_workers.size() < m_mostWorkers;
        }
        if (another) {
            try {
                m_workers.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                // The workers there are take this entry too.
                m_mostWorkers = m_workers.size();
            }
        }
        m_wake.notify_one();
    }

    // Blocks until the entry is deflated; false when that failed.
    bool Wait(PendingEntry& entry) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_finished.wait(lock, [&] { return entry.done; });
        return !entry.failed;
    }

private:
    void Work() {
        Deflater deflater(m_keys);
        for (;;) {
            std::shared_ptr<PendingEntry> entry;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                ++m_idle;
                m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
                --m_idle;
                // Stopping comes after the archive was closed or dropped:
                // nobody waits for what is still queued.
                if (m_stopping)
                    return;
                entry = std::move(m_queue.front());
                m_queue.pop_front();
            }
            const bool ok = deflater.Deflate(*entry);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                entry->done = true;
                entry->failed = !ok;
                m_waitingBytes -= entry->size;
            }
            m_finished.notify_all();
        }
    }

    corv_zip_keys m_keys; // the password's, copied by the workers for each entry
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    std::deque<std::shared_ptr<PendingEntry>> m_queue;
    bool m_stopping = false;
    std::size_t m_waitingBytes = 0; // queued or being deflated
    std::size_t m_idle = 0;         // workers waiting for an entry
    // Started and joined by the archive's own thread only.
    std::vector<std::thread> m_workers;
    std::size_t m_mostWorkers = 1;
};

namespace {

// The libzip source of a pending entry: its deflated and encrypted bytes,
// described as a local file source describes the file (size, time, mode),
// so that libzip only writes them.
struct DeflatedSource {
    std::shared_ptr<PendingEntry> entry;
    EntryCompressor* compressor;
};

zip_int64_t DeflatedSourceCallback(void* state, void* data, zip_uint64_t length,
                                   zip_source_cmd_t command) {
    auto* source = static_cast<DeflatedSource*>(state);
    PendingEntry& entry = *source->entry;
    switch (command) {
    case ZIP_SOURCE_OPEN:
        if (!source->compressor->Wait(entry)) {
            zip_error_set(&entry.error, ZIP_ER_MEMORY, 0);
            return -1;
        }
        entry.position = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const std::size_t left = entry.deflated.size() - entry.position;
        const std::size_t n = std::min<std::size_t>(left, std::size_t(length));
        std::memcpy(data, entry.deflated.data() + entry.position, n);
        entry.position += n;
        return zip_int64_t(n);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        if (!source->compressor->Wait(entry)) {
            zip_error_set(&entry.error, ZIP_ER_MEMORY, 0);
            return -1;
        }
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD |
                    ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_CRC | ZIP_STAT_MTIME;
        st->size = entry.size;
        st->comp_size = entry.deflated.size();
        st->comp_method = ZIP_CM_DEFLATE;
        st->encryption_method = ZIP_EM_TRAD_PKWARE;
        st->crc = entry.crc;
        st->mtime = entry.stamp.modified;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
        auto* attributes = static_cast<zip_file_attributes_t*>(data);
        attributes->valid = ZIP_FILE_ATTRIBUTES_HOST_SYSTEM |
                            ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES |
                            ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
        attributes->host_system = ZIP_OPSYS_UNIX;
        attributes->external_file_attributes = (entry.stamp.mode & 0xffffu) << 16;
        attributes->general_purpose_bit_flags = kNormalOptionBits;
        attributes->general_purpose_bit_mask = kOptionBitsMask;
        return sizeof(zip_file_attributes_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&entry.error, data, length);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&entry.error);
        delete source;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
            ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    default:
        zip_error_set(&entry.error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

ArchiveWriter::ArchiveWriter() = default;

ArchiveWriter::~ArchiveWriter() {
    Abandon();
}

void ArchiveWriter::Forget() {
    m_archive = nullptr;
    // Nothing waits for the worker any more: the archive's sources are gone.
    m_compressor.reset();
    m_readsLocalFiles = false;
    Wipe(m_password);
    m_tempPath.clear();
    m_tempCleanup.reset();
}

void ArchiveWriter::Abandon() {
    if (m_archive)
        zip_discard(m_archive);
    // The zip library writes its own scratch file only while closing and
    // removes it when that fails; the file made by Create is ours to remove.
    if (!m_tempPath.empty())
        (void)plat::RemoveFile(m_tempPath);
    Forget();
}

bool ArchiveWriter::Create(const std::string& path, const std::string& password) {
    if (m_archive || path.empty() || plat::IsFolder(path))
        return false;
    // Made now so that an unusable folder shows at once; the zip library
    // writes nothing before the archive is closed.
    if (!plat::CreateUniqueFile(path + ".part-", m_tempPath))
        return false;
    try {
        m_tempCleanup = std::make_unique<plat::InterruptCleanup>(
            [temp = m_tempPath] { RemoveTemporaryFiles(temp); });
    } catch (const std::exception&) {
        Abandon();
        return false;
    }
    int error = 0;
    m_archive = zip_open(m_tempPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!m_archive) {
        Abandon();
        return false;
    }
    m_password = password;
    m_path = path;
    return true;
}

bool ArchiveWriter::AddFolder(const std::string& entryName) {
    if (!m_archive)
        return false;
    std::string name = EntryName(entryName);
    if (name.empty() || name.back() != '/')
        name += '/';
    return zip_dir_add(m_archive, name.c_str(), ZIP_FL_ENC_GUESS) >= 0;
}

bool ArchiveWriter::AddFile(const std::string& entryName, const std::string& localPath) {
    if (!m_archive)
        return false;
    zip_source_t* source = zip_source_file(m_archive, localPath.c_str(), 0, -1);
    if (!source || !AddEntry(entryName, source))
        return false;
    m_readsLocalFiles = true;
    return true;
}

bool ArchiveWriter::AddFile(const std::string& entryName, const std::string& localPath,
                            plat::Bytes data, std::size_t size, const plat::FileStamp& stamp) {
    if (!m_archive)
        return false;
    if (!data)
        return AddFile(entryName, localPath);
    if (!m_compressor) {
        try {
            m_compressor = std::make_unique<EntryCompressor>(m_password);
        } catch (const std::exception&) {
            // No thread to be had: the local copy serves as it always could.
            return AddFile(entryName, localPath);
        }
    }
    auto entry = std::make_shared<PendingEntry>();
    auto* state = new (std::nothrow) DeflatedSource{entry, m_compressor.get()};
    if (!state)
        return false;
    zip_error_init(&entry->error);
    entry->input = std::move(data);
    entry->size = size;
    entry->stamp = stamp;
    // Queued first: nothing libzip does before Close may wait for it.
    m_compressor->Queue(entry);
    zip_source_t* source = zip_source_function(m_archive, DeflatedSourceCallback, state);
    if (!source) {
        zip_error_fini(&entry->error);
        delete state;
        return false;
    }
    return AddEntry(entryName, source, true);
}

bool ArchiveWriter::AddEntry(const std::string& entryName, zip_source* source, bool encrypted) {
    const zip_int64_t index =
        zip_file_add(m_archive, EntryName(entryName).c_str(), source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
        zip_source_free(source);
        return false;
    }
    const auto entry = zip_uint64_t(index);
    // Deflate at Info-ZIP zip's default level rather than the library's
    // (9), which costs much more time for little size; entries from read
    // bytes get theirs from the workers, on every core, and come encrypted
    // with the password: libzip, given the method and no password, writes
    // them as they are.
    if (zip_set_file_compression(m_archive, entry, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
        zip_file_set_encryption(m_archive, entry, ZIP_EM_TRAD_PKWARE,
                                encrypted ? nullptr : m_password.c_str()) != 0) {
        zip_delete(m_archive, entry);
        return false;
    }
    return true;
}

bool ArchiveWriter::Close() {
    if (!m_archive)
        return false;
    const bool empty = zip_get_num_entries(m_archive, 0) == 0;
    if (zip_close(m_archive) != 0) {
        Abandon();
        return false;
    }
    m_archive = nullptr;
    // The zip library removes the file of an archive without entries, so a
    // sensor with nothing on it would be reported archived with nothing on
    // disk. Such an archive is written as the empty zip it is: the
    // end-of-central-directory record alone.
    static const unsigned char kEmptyZip[22] = {'P', 'K', 5, 6};
    if (empty &&
        !plat::WriteFile(m_tempPath, kEmptyZip, sizeof kEmptyZip, {plat::WriteMode::CreateNew})) {
        m_tempPath.clear(); // what is there now is not ours
        Abandon();
        return false;
    }
    // The first free name is taken by the move itself, so two runs that
    // close at once cannot both choose it.
    for (int n = 1; n <= kMostCandidates; ++n) {
        const std::string candidate = CandidatePath(m_path, n);
        const plat::MoveResult moved = plat::MoveFileToNewName(m_tempPath, candidate);
        if (moved == plat::MoveResult::NameTaken)
            continue;
        if (moved == plat::MoveResult::Failed)
            break;
        m_tempPath.clear();
        Forget();
        m_path = candidate;
        return true;
    }
    Abandon();
    return false;
}
