// Lines that any process of the user may send to the running instance.
#include "protocol/InstanceMessage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    if (const auto message = protocol::ParseInstanceMessage(line)) {
        // Whatever is accepted is short, and is exactly the line its own request is sent as.
        if (line.size() > protocol::kMaxInstanceMessageLength)
            std::abort();
        if (protocol::FormatInstanceMessage(*message) != std::string(line) + "\n")
            std::abort();
        if (!message->activationToken.empty() && !protocol::IsActivationToken(message->activationToken))
            std::abort();
    }
    return 0;
}
