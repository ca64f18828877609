/*
 * Decodes a byte string step by step into a printable copy, where DecodeUtf8's length sets how far
 * each step advances and zero means the front byte is escaped alone.
 */
#include "handheld/DisplayText.h"

#include "handheld/TextEncoding.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace handheld {
namespace {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

// General categories Cc, Cf, Zl and Zp (Unicode 15.1), sorted.
constexpr CodePointRange kInvisible[] = {
    {0x0000, 0x001F}, {0x007F, 0x009F}, {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C},
    {0x06DD, 0x06DD}, {0x070F, 0x070F}, {0x0890, 0x0891}, {0x08E2, 0x08E2}, {0x180E, 0x180E},
    {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x2064}, {0x2066, 0x206F}, {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB}, {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

bool IsInvisible(char32_t c)
{
    // Finds the first range that starts beyond c, so only the one before it can hold c: for U+202E
    // that is 2028 to 202E, a hit. This needs the table sorted and without overlaps.
    const auto* after = std::upper_bound(std::begin(kInvisible), std::end(kInvisible), c,
                                         [](char32_t value, const CodePointRange& range) { return value < range.first; });
    return after != std::begin(kInvisible) && c <= std::prev(after)->last;
}

}  // namespace

std::string SafeDisplayText(std::string_view bytes)
{
    std::string shown;
    shown.reserve(bytes.size());
    while (!bytes.empty()) {
        char32_t c = 0;
        const std::size_t length = DecodeUtf8(bytes, c);
        if (length == 0) {
            char escaped[8];
            // Without the cast, a signed char such as 0xE2 would print as FFFFFFE2.
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(bytes.front()));
            shown += escaped;
            // Dropping a single byte lets decoding resume at the next one: E2 41 gives "\xE2" and
            // then "A".
            bytes.remove_prefix(1);
            continue;
        }
        if (IsInvisible(c)) {
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, "<U+%04X>", static_cast<unsigned>(c));
            shown += escaped;
        } else {
            shown.append(bytes.substr(0, length));
        }
        bytes.remove_prefix(length);
    }
    return shown;
}

}  // namespace handheld
