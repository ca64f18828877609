#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace protocol {

// A request that one process of the program sends to the running instance over its local socket.
// On the wire each request is one line ending with "\n": "raise", "raise <token>" or
// "progress <n>".
struct InstanceMessage {
    enum class Kind { Raise, Progress };

    InstanceMessage() = default;
    InstanceMessage(Kind kind, int value, std::string activationToken = {})
        : kind(kind), value(value), activationToken(std::move(activationToken))
    {
    }

    Kind kind = Kind::Raise;
    int value = 0;  // the percentage of a Progress request
    // Raise only: the activation token the launcher gave the second start (Wayland's
    // xdg-activation, an X11 startup id), which lets the running window take the focus; may be
    // empty. Always passes IsActivationToken when not empty.
    std::string activationToken;

    bool operator==(const InstanceMessage&) const = default;
};

// Longest line the running instance accepts; longer input is refused, not buffered.
inline constexpr size_t kMaxInstanceMessageLength = 256;
// Longest token a raise request carries; launchers' tokens are well under a hundred characters.
inline constexpr size_t kMaxActivationTokenLength = kMaxInstanceMessageLength - std::string_view("raise ").size();

// True for 1 to kMaxActivationTokenLength printable ASCII characters other than the space.
bool IsActivationToken(std::string_view text);

// Parses one line without its "\n". Returns nothing for anything but the forms above; a
// percentage is a plain decimal integer that fits an int, with an optional minus sign; a token
// passes IsActivationToken.
std::optional<InstanceMessage> ParseInstanceMessage(std::string_view line);

// The line for `message`, "\n" included; ParseInstanceMessage gives `message` back. A token that
// fails IsActivationToken is left out, so the request still goes through as a plain raise.
std::string FormatInstanceMessage(const InstanceMessage& message);

}  // namespace protocol
