/*
 * Translates requests to and from their one-line wire form. Parser and formatter share the same
 * words and the same token check, so each line written here is one the parser accepts once its
 * newline is cut off.
 */
#include "protocol/InstanceMessage.h"

#include <algorithm>
#include <charconv>

namespace protocol {

namespace {

constexpr std::string_view kRaise = "raise";
// The space belongs to the prefix, so "progress" alone is refused.
constexpr std::string_view kProgress = "progress ";

}  // namespace

bool IsActivationToken(std::string_view text)
{
    // Bytes above 0x7F fail whether char is signed or not: they miss either the lower or the upper
    // bound.
    return !text.empty() && text.size() <= kMaxActivationTokenLength
           && std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c <= '~'; });
}

std::optional<InstanceMessage> ParseInstanceMessage(std::string_view line)
{
    if (line.size() > kMaxInstanceMessageLength)
        return std::nullopt;
    if (line == kRaise)
        return InstanceMessage{InstanceMessage::Kind::Raise, 0, {}};
    if (line.starts_with(kRaise) && line.size() > kRaise.size() && line[kRaise.size()] == ' ') {
        const std::string_view token = line.substr(kRaise.size() + 1);
        // "raise " with nothing after it ends here, as an empty token fails the check.
        if (!IsActivationToken(token))
            return std::nullopt;
        return InstanceMessage{InstanceMessage::Kind::Raise, 0, std::string(token)};
    }

    if (!line.starts_with(kProgress))
        return std::nullopt;
    const std::string_view number = line.substr(kProgress.size());
    int value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars stops at the first byte it cannot use: "50x" yields 50, but end falls short of
    // the line's end.
    if (error != std::errc() || end != number.data() + number.size() || number.empty())
        return std::nullopt;
    return InstanceMessage{InstanceMessage::Kind::Progress, value, {}};
}

std::string FormatInstanceMessage(const InstanceMessage& message)
{
    if (message.kind == InstanceMessage::Kind::Progress)
        return std::string(kProgress) + std::to_string(message.value) + "\n";
    if (IsActivationToken(message.activationToken))
        return std::string(kRaise) + " " + message.activationToken + "\n";
    return std::string(kRaise) + "\n";
}

}  // namespace protocol
