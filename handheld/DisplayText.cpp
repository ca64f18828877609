#include "handheld/DisplayText.h"

#include <algorithm>
#include <cstdint>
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
    const auto* after = std::upper_bound(std::begin(kInvisible), std::end(kInvisible), c,
                                         [](char32_t value, const CodePointRange& range) { return value < range.first; });
    return after != std::begin(kInvisible) && c <= std::prev(after)->last;
}

// The code point of the valid UTF-8 sequence at the start of `bytes` and its length, or length 0.
// Overlong forms, surrogates and values past U+10FFFF are not valid.
std::pair<char32_t, std::size_t> DecodeOne(std::string_view bytes)
{
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        smallest = 0x10000;
    } else {
        return {0, 0};
    }
    if (bytes.size() < length)
        return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0) != 0x80)
            return {0, 0};
        value = (value << 6) | (next & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return {0, 0};
    return {value, length};
}

}  // namespace

std::string SafeDisplayText(std::string_view bytes)
{
    std::string shown;
    shown.reserve(bytes.size());
    while (!bytes.empty()) {
        const auto [c, length] = DecodeOne(bytes);
        if (length == 0) {
            shown += "\xEF\xBF\xBD";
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
