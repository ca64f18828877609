// Lines that any process of the user may send to the running instance.
#include "protocol/InstanceMessage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    if (const auto message = protocol::ParseInstanceMessage(line)) {
        // Whatever is accepted is short and has exactly one of the two forms.
        if (line.size() > protocol::kMaxInstanceMessageLength)
            std::abort();
        if (message->kind == protocol::InstanceMessage::Kind::Raise && line != "raise")
            std::abort();
    }
    return 0;
}
