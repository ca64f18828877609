// stitch-result.txt as Glimmerpane may find it. A reason's text is one line of valid UTF-8 without
// control characters, each saved path one absolute line, the job one identity; and what was read
// reads back the same once written as Quiltwise writes it.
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
    for (const char c : result.text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            std::abort();
    }
    if (result.savedPaths.size() > protocol::kMaxResultPanoramas || (!result.success && !result.savedPaths.empty()))
        std::abort();
    protocol::StitchResult written;
    written.reason = result.success ? protocol::Reason::Success : protocol::Reason::ToolFailed;
    written.savedPaths = result.savedPaths;
    const auto again = protocol::ParseResultFile(protocol::FormatResultFile(written, result.job));
    if (!again.valid || again.success != result.success || again.savedPaths != result.savedPaths
        || again.job != result.job)
        std::abort();
    if (!result.success) {
        const auto failed = protocol::ParseResultFile("failed\n" + result.text + "\n");
        if (!failed.valid || failed.text != result.text)
            std::abort();
    }
    return 0;
}
