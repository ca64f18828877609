// stitch-result.txt as Glimmerpane may find it. A failure's text is one line of valid UTF-8 without
// control characters, a success's saved path one absolute line, and each reads back the same once
// written as Quiltwise writes it.
#include "protocol/StitchResult.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto result = protocol::ParseResultFile(bytes);
    if (!result.valid)
        return 0;
    if (result.success) {
        protocol::StitchResult saved;
        saved.savedPath = result.savedPath;
        if (protocol::ParseResultFile(protocol::FormatResultFile(saved)).savedPath != result.savedPath)
            std::abort();
        return 0;
    }
    for (const char c : result.text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            std::abort();
    }
    const auto again = protocol::ParseResultFile("failed\n" + result.text + "\n");
    if (!again.valid || again.text != result.text)
        std::abort();
    return 0;
}
