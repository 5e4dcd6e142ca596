// JSON text fields and the printed document.
#include "CtlJson.h"

#include "CtlOutput.h"

#include <cstdio>

namespace {

// Length of the well-formed UTF-8 sequence at text[at], or 0 when it is
// ill-formed; *prefix is then the length of its maximal valid prefix (at
// least 1), which is what one U+FFFD replaces.
size_t SequenceAt(const std::string& text, size_t at, size_t* prefix) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    *prefix = 1;
    if (lead < 0x80) {
        return 1;
    }
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if (at + i >= text.size()) {
            return 0;
        }
        const unsigned char b = byte(at + i);
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (b < lo || b > hi) {
            return 0;
        }
        *prefix = i + 1;
    }
    return length;
}

} // namespace

std::string ToValidUtf8(const std::string& bytes, bool* valid) {
    std::string out;
    out.reserve(bytes.size());
    *valid = true;
    for (size_t at = 0; at < bytes.size();) {
        size_t prefix = 0;
        const size_t length = SequenceAt(bytes, at, &prefix);
        if (length != 0) {
            out.append(bytes, at, length);
            at += length;
        } else {
            out += "\xEF\xBF\xBD";
            at += prefix;
            *valid = false;
        }
    }
    return out;
}

std::string HexBytes(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const unsigned char b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

void SetTextField(nlohmann::json& object, const std::string& key, const std::string& bytes) {
    bool valid = true;
    object[key] = ToValidUtf8(bytes, &valid);
    if (!valid) {
        object[key + "_hex"] = HexBytes(bytes);
    }
}

namespace {
thread_local bool t_Printed = false;
}

bool JsonDocumentPrinted() {
    return t_Printed;
}

bool PrintJsonDocument(const nlohmann::json& document) {
    t_Printed = true;
    // Every text in it is valid UTF-8 already; replacing is only the
    // library's way of never throwing.
    const std::string text =
        document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::FILE* out = CtlOut();
    return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}
