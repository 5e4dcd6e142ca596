#include "TextUtil.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// A value beyond the 32-bit range stays at its end, as the tools' original C
// runtime did: cut to its low 32 bits, "-b 4294969696" would be taken for
// 2400 baud and "-t 4294967296" for no timeout.
int Saturate(long value) {
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

} // namespace

int TextToInt(const char* text) {
    return text ? Saturate(std::strtol(text, nullptr, 10)) : 0;
}

int TextToInt(const wchar_t* text) {
    return text ? Saturate(std::wcstol(text, nullptr, 10)) : 0;
}

std::wstring Widen(const std::string& text) {
    std::wstring out;
    std::mbstate_t state{};
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        wchar_t wc = 0;
        size_t n = std::mbrtowc(&wc, p, left, &state);
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
            // Not valid in this locale: keep the byte as the code point of the same value.
            out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
            state = std::mbstate_t{};
            n = 1;
        } else if (n == 0) {
            out.push_back(L'\0');
            n = 1;
        } else {
            out.push_back(wc);
        }
        p += n;
        left -= n;
    }
    return out;
}

std::string Narrow(const std::wstring& text) {
    std::string out;
    std::mbstate_t state{};
    char buf[MB_LEN_MAX];
    for (wchar_t wc : text) {
        size_t n = std::wcrtomb(buf, wc, &state);
        if (n == static_cast<size_t>(-1)) {
            state = std::mbstate_t{};
            out.push_back(static_cast<unsigned>(wc) < 256 ? static_cast<char>(wc) : '?');
        } else {
            out.append(buf, n);
        }
    }
    return out;
}

void CopyText(char* dst, size_t capacity, const char* src) {
    if (capacity == 0) {
        return;
    }
    size_t n = src ? std::strlen(src) : 0;
    if (n >= capacity) {
        n = capacity - 1;
    }
    if (n > 0) {
        std::memcpy(dst, src, n);
    }
    dst[n] = '\0';
}

std::string ToTextMode(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 16);
    for (char c : bytes) {
        if (c == '\n') {
            out.push_back('\r');
        }
        out.push_back(c);
    }
    return out;
}

std::string FromTextMode(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' || i + 1 >= bytes.size() || bytes[i + 1] != '\n') {
            out.push_back(bytes[i]);
        }
    }
    return out;
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(&out[0], out.size(), format, again);
        out.resize(static_cast<size_t>(n));
    }
    va_end(again);
    return out;
}

std::string StableHashText(const std::string& text) {
    uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return Format("%016llx", static_cast<unsigned long long>(hash));
}
