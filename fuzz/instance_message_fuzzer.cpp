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
        // Whatever is accepted is short, and its request is sent as a line that reads back the
        // same; a raise is sent exactly as it came (a percentage may lose leading zeros).
        if (line.size() > protocol::kMaxInstanceMessageLength)
            std::abort();
        const std::string sent = protocol::FormatInstanceMessage(*message);
        if (sent.empty() || sent.back() != '\n'
            || protocol::ParseInstanceMessage(std::string_view(sent).substr(0, sent.size() - 1)) != *message)
            std::abort();
        if (message->kind == protocol::InstanceMessage::Kind::Raise && sent != std::string(line) + "\n")
            std::abort();
        if (!message->activationToken.empty() && !protocol::IsActivationToken(message->activationToken))
            std::abort();
    }
    return 0;
}
