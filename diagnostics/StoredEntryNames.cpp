// Raw entry names of a zip file through minizip.
#include "StoredEntryNames.h"

#include <unzip.h>

#include <algorithm>
#include <vector>

namespace {

// A name's length field has two bytes.
constexpr uLong kLongestName = 0xFFFF;

class UnzipFile {
public:
    explicit UnzipFile(const std::string& path) : m_File(unzOpen64(path.c_str())) {}
    ~UnzipFile() {
        if (m_File)
            unzClose(m_File);
    }
    UnzipFile(const UnzipFile&) = delete;
    UnzipFile& operator=(const UnzipFile&) = delete;

    unzFile Get() const { return m_File; }

private:
    unzFile m_File;
};

} // namespace

bool VisitStoredEntryNames(const std::string& path, uint64_t* declared,
                           const std::function<bool(const std::string& name)>& visit) {
    *declared = 0;
    UnzipFile file(path);
    unz_global_info64 global;
    if (!file.Get() || unzGetGlobalInfo64(file.Get(), &global) != UNZ_OK)
        return false;
    *declared = global.number_entry;
    // minizip would read the end record as the first header.
    if (global.number_entry == 0)
        return true;
    std::vector<char> name(kLongestName);
    for (int step = unzGoToFirstFile(file.Get());; step = unzGoToNextFile(file.Get())) {
        if (step == UNZ_END_OF_LIST_OF_FILE)
            return true;
        unz_file_info64 info;
        if (step != UNZ_OK || unzGetCurrentFileInfo64(file.Get(), &info, name.data(), name.size(),
                                                      nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        if (!visit(std::string(name.data(), std::min<uLong>(info.size_filename, kLongestName))))
            return true;
    }
}
