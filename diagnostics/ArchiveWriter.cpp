#include "ArchiveWriter.h"

#include "platform/LocalDirs.h"

#include <zip.h>

#include <algorithm>

namespace {

constexpr zip_uint32_t kDeflateLevel = 1;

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

} // namespace

ArchiveWriter::~ArchiveWriter() {
    Abandon();
}

void ArchiveWriter::Abandon() {
    if (m_archive)
        zip_discard(m_archive);
    m_archive = nullptr;
    Wipe(m_password);
}

bool ArchiveWriter::Create(const std::string& path, const std::string& password) {
    if (m_archive)
        return false;
    // The zip library writes nothing until the archive is closed; making the
    // file now is what tells the caller at once that the path is unusable.
    if (!plat::CreateEmptyFile(path))
        return false;
    int error = 0;
    m_archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!m_archive)
        return false;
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
    if (!source)
        return false;
    const zip_int64_t index =
        zip_file_add(m_archive, EntryName(entryName).c_str(), source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
        zip_source_free(source);
        return false;
    }
    const auto entry = zip_uint64_t(index);
    // Deflate at the fastest level. The library's default (9) spent most
    // of a backup's time compressing; level 1 is several times faster and
    // stays within 10% of Info-ZIP zip's default-level archive on a mixed
    // sensor image.
    if (zip_set_file_compression(m_archive, entry, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
        zip_file_set_encryption(m_archive, entry, ZIP_EM_TRAD_PKWARE, m_password.c_str()) != 0) {
        zip_delete(m_archive, entry);
        return false;
    }
    return true;
}

bool ArchiveWriter::Close() {
    if (!m_archive)
        return false;
    const bool empty = zip_get_num_entries(m_archive, 0) == 0;
    const bool closed = zip_close(m_archive) == 0;
    if (closed)
        m_archive = nullptr;
    Abandon();
    // The zip library removes the file of an archive without entries, so a
    // sensor whose tree could not be listed would be reported archived with
    // nothing on disk. Such an archive is written as the empty zip it is:
    // the end-of-central-directory record alone.
    if (closed && empty) {
        static const unsigned char kEmptyZip[22] = {'P', 'K', 5, 6};
        return plat::WriteLocalFile(m_path, kEmptyZip, sizeof kEmptyZip);
    }
    return closed;
}
