#include "EntryNames.h"

#include "api/TarnAPI.h"

bool UsableEntryName(const char* bytes, int32_t length, std::string* name) {
    if (!bytes || length <= 0 || length > TARN_MAX_NAME_LENGTH)
        return false;
    std::string text(bytes, std::size_t(length));
    if (text.back() == '\0')
        text.pop_back();
    if (text.empty() || text == "." || text == ".." ||
        text.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        return false;
    *name = text;
    return true;
}
