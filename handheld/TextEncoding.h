#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Conversions between the program's wide text and the multi-byte text of files and paths, in the
// character set of the process locale (nl_langinfo(CODESET) after setlocale(LC_ALL, "")).
//
// File names are bytes, not always text in that set. So that every name survives the trip to wide
// text and back, a byte 0x80-0xFF that does not decode becomes the reserved code point
// kEscapedByteBase + byte (U+EF80-U+EFFF, private use), and ToMultiByte turns each reserved code
// point back into its byte. Bytes that would decode to a reserved code point are escaped as well,
// so ToMultiByte(FromMultiByte(bytes)) == bytes for any bytes in UTF-8, ASCII and the single-byte
// sets, and for concatenations of such conversions.

constexpr wchar_t kEscapedByteBase = 0xEF00;

// Wide to multi-byte. A reserved code point becomes its byte; any other character the set lacks
// becomes "?".
std::string ToMultiByte(const std::wstring& text);
// Multi-byte to wide. An undecodable byte 0x80-0xFF becomes its reserved code point, an
// undecodable byte below 0x80 (only in sets that are not ASCII-based) U+FFFD.
std::wstring FromMultiByte(const std::string& bytes);

// The same in a named character set (an iconv name such as "UTF-8" or "ISO-8859-1"). A set that
// iconv does not know gives "" for non-empty input.
std::string ToMultiByte(const std::wstring& text, const char* charset);
std::wstring FromMultiByte(const std::string& bytes, const char* charset);

// The length of the well-formed UTF-8 sequence at the start of `bytes` (not empty) and its code
// point in `code`, or 0. Overlong forms, surrogates and code points above U+10FFFF are not
// well-formed.
std::size_t DecodeUtf8(std::string_view bytes, char32_t& code);
