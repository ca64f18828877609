// The history of saved panoramas as Glimmerpane may find it. Every entry is an absolute path of
// bounded length without NUL or line break, each once, at most the newest thousand, and what is
// written back reads back the same.
#include "protocol/PanoramaHistory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto entries = protocol::ParsePanoramaHistory(bytes);
    if (entries.size() > protocol::kMaxPanoramaHistoryEntries)
        std::abort();
    std::set<std::string_view> seen;
    for (const std::string& entry : entries) {
        if (!entry.starts_with('/') || entry.size() > protocol::kMaxPanoramaHistoryLine
            || entry.find_first_of(std::string_view("\0\n", 2)) != std::string::npos || !seen.insert(entry).second)
            std::abort();
    }
    if (protocol::ParsePanoramaHistory(protocol::FormatPanoramaHistory(entries)) != entries)
        std::abort();
    const auto added = protocol::WithNewestPanorama(entries, "/added.jpg");
    if (added.empty() || added.back() != "/added.jpg" || added.size() > protocol::kMaxPanoramaHistoryEntries)
        std::abort();
    return 0;
}
