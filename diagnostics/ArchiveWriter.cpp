#include "ArchiveWriter.h"

#include "platform/LocalDirs.h"

#include <zip.h>

#include <algorithm>

namespace {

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

void ArchiveWriter::Forget() {
    m_archive = nullptr;
    Wipe(m_password);
    m_path.clear();
    m_tempPath.clear();
}

void ArchiveWriter::Abandon() {
    if (m_archive)
        zip_discard(m_archive);
    // The zip library writes its own scratch file only while closing and
    // removes it when that fails; the file made by Create is ours to remove.
    if (!m_tempPath.empty())
        (void)plat::RemoveNonDirectory(m_tempPath);
    Forget();
}

bool ArchiveWriter::Create(const std::string& path, const std::string& password) {
    if (m_archive || path.empty() || plat::IsLocalFolder(path))
        return false;
    // Made now so that an unusable folder shows at once; the zip library
    // writes nothing before the archive is closed.
    if (!plat::CreateUniqueFile(path + ".part-", &m_tempPath))
        return false;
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
    if (!source)
        return false;
    const zip_int64_t index =
        zip_file_add(m_archive, EntryName(entryName).c_str(), source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
        zip_source_free(source);
        return false;
    }
    const auto entry = zip_uint64_t(index);
    if (zip_set_file_compression(m_archive, entry, ZIP_CM_DEFLATE, 0) != 0 ||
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
    if (empty && !plat::WriteNewLocalFile(m_tempPath, kEmptyZip, sizeof kEmptyZip)) {
        m_tempPath.clear(); // what is there now is not ours
        Abandon();
        return false;
    }
    if (!plat::MoveLocalFileIntoPlace(m_tempPath, m_path)) {
        Abandon();
        return false;
    }
    Forget();
    return true;
}
