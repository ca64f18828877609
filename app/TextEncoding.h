#pragma once

#include <string>

// Conversions between the program's wide text and the multi-byte text of files and paths, in the
// character set of the process locale (nl_langinfo(CODESET) after setlocale(LC_ALL, "")).

// Wide to multi-byte. A character the set lacks becomes "?".
std::string ToMultiByte(const std::wstring& text);
// Multi-byte to wide. A byte sequence that does not decode becomes U+FFFD.
std::wstring FromMultiByte(const std::string& bytes);

// The same in a named character set (an iconv name such as "UTF-8" or "ISO-8859-1"). A set that
// iconv does not know gives "" for non-empty input.
std::string ToMultiByte(const std::wstring& text, const char* charset);
std::wstring FromMultiByte(const std::string& bytes, const char* charset);
