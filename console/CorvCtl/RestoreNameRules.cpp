/*
 * Tests one path component against a chain of rules and reports the first one broken, leaving *why
 * untouched when the name passes.
 */
#include "RestoreNameRules.h"

namespace {
constexpr size_t kMaxComponentBytes = 255;
}

bool IsSafePathComponent(const std::string& component, std::string* why) {
    if (component.empty()) {
        *why = "an empty path component";
    } else if (component == "." || component == "..") {
        *why = "a '" + component + "' path component";
    } else if (component.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
        *why = "a name holding '/', '\\' or a zero byte";
    } else if (component.size() > kMaxComponentBytes) {
        *why = "a name longer than 255 bytes";
    } else {
        return true;
    }
    return false;
}
