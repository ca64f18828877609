#pragma once

#include <optional>
#include <string_view>

namespace protocol {

// A request that one process of the program sends to the running instance over its local socket.
// On the wire each request is one line: "raise" or "progress <n>", ending with "\n".
struct InstanceMessage {
    enum class Kind { Raise, Progress };
    Kind kind = Kind::Raise;
    int value = 0;  // the percentage of a Progress request

    bool operator==(const InstanceMessage&) const = default;
};

// Longest line the running instance accepts; longer input is refused, not buffered.
inline constexpr size_t kMaxInstanceMessageLength = 32;

// Parses one line without its "\n". Returns nothing for anything but the two forms above; a
// percentage is a plain decimal integer that fits an int, with an optional minus sign.
std::optional<InstanceMessage> ParseInstanceMessage(std::string_view line);

}  // namespace protocol
