// Small text helpers of the configuration core: C-runtime style number
// parsing, narrow/wide conversion, bounded copies and the text-mode line ends.
#pragma once

#include <cstddef>
#include <string>

// The value atoi gives: leading white space, an optional sign, digits up to the
// first non-digit; 0 when there are none. Out-of-range values stay at the end
// of the 32-bit range they passed.
int TextToInt(const char* text);
int TextToInt(const wchar_t* text);

// Narrow text is the locale's multibyte text. A byte sequence the locale
// cannot convert is carried byte for byte, so Narrow(Widen(s)) == s always.
std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);

// Copies src into dst of capacity bytes, cut to fit, always terminated.
void CopyText(char* dst, size_t capacity, const char* src);

// What a file written in text mode holds: every line feed becomes CR LF.
std::string ToTextMode(const std::string& bytes);
// What reading such a file in text mode gives back: every CR LF becomes a
// line feed, so FromTextMode(ToTextMode(s)) == s always.
std::string FromTextMode(const std::string& bytes);

// printf into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// TinyXML can step over the terminating zero when a text ends inside a
// multibyte character and then reads on past the buffer. Texts handed to its
// parser get this many more zero bytes, so every such step stays inside.
constexpr size_t kParserPadding = 8;

// Sixteen hex digits that stand for text: the same in every process and
// build (FNV-1a), for names derived from a path.
std::string StableHashText(const std::string& text);
