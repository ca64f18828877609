#include "protocol/InstanceMessage.h"

#include <charconv>

namespace protocol {

std::optional<InstanceMessage> ParseInstanceMessage(std::string_view line)
{
    if (line.size() > kMaxInstanceMessageLength)
        return std::nullopt;
    if (line == "raise")
        return InstanceMessage{InstanceMessage::Kind::Raise, 0};

    constexpr std::string_view progress = "progress ";
    if (!line.starts_with(progress))
        return std::nullopt;
    const std::string_view number = line.substr(progress.size());
    int value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size() || number.empty())
        return std::nullopt;
    return InstanceMessage{InstanceMessage::Kind::Progress, value};
}

}  // namespace protocol
