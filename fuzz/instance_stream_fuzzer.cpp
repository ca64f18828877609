// A connection's bytes to the running instance, arriving in pieces of any size: the requests found
// never depend on how the stream was cut, and each one took a line of its own.
#include "protocol/InstanceLineReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the size of the pieces; the rest is the stream.
    const size_t piece = 1 + data[0] % 64;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

    protocol::InstanceLineReader whole;
    bool completed = false;
    const std::vector<protocol::InstanceMessage> expected = whole.Feed(stream, completed);

    protocol::InstanceLineReader cut;
    std::vector<protocol::InstanceMessage> found;
    for (size_t offset = 0; offset < stream.size(); offset += piece) {
        const auto part = cut.Feed(stream.substr(offset, piece), completed);
        found.insert(found.end(), part.begin(), part.end());
    }
    if (found != expected)
        std::abort();
    if (expected.size() > static_cast<size_t>(std::count(stream.begin(), stream.end(), '\n')))
        std::abort();
    return 0;
}
