#include "protocol/InstanceMessage.h"

#include <gtest/gtest.h>

using protocol::FormatInstanceMessage;
using protocol::InstanceMessage;
using protocol::kMaxActivationTokenLength;
using protocol::kMaxInstanceMessageLength;
using protocol::ParseInstanceMessage;

namespace {

struct Case {
    std::string line;
    std::optional<InstanceMessage> expected;
};

InstanceMessage Raise(std::string token = {})
{
    return {InstanceMessage::Kind::Raise, 0, std::move(token)};
}

const std::string kLongestToken(kMaxActivationTokenLength, 't');

const Case kCases[] = {
    {"raise", Raise()},
    {"progress 50", InstanceMessage{InstanceMessage::Kind::Progress, 50}},
    {"progress -1", InstanceMessage{InstanceMessage::Kind::Progress, -1}},
    {"progress 101", InstanceMessage{InstanceMessage::Kind::Progress, 101}},
    // a launcher's activation token: a Wayland one, an X11 startup id
    {"raise 3f2a9c1e-77b0-4e2b-9d51-0c6a2b8e4f10", Raise("3f2a9c1e-77b0-4e2b-9d51-0c6a2b8e4f10")},
    {"raise launcher/vistaloom/1234-0-host_TIME98765", Raise("launcher/vistaloom/1234-0-host_TIME98765")},
    {"raise " + kLongestToken, Raise(kLongestToken)},  // exactly the longest line
    {"raise " + kLongestToken + "t", std::nullopt},      // one over
    {"", std::nullopt},
    {"Raise", std::nullopt},              // words are case-sensitive
    {"raise ", std::nullopt},             // no trailing text
    {"progress", std::nullopt},           // a value is required
    {"progress ", std::nullopt},
    {"progress 5x", std::nullopt},        // the whole rest must be the number
    {"progress +5", std::nullopt},
    {"progress  5", std::nullopt},
    {"progress 99999999999", std::nullopt},  // does not fit an int
    {"progress 1\r", std::nullopt},
    {std::string(kMaxInstanceMessageLength + 1, 'r'), std::nullopt},  // longer than any request
    {"raise ", std::nullopt},           // a token is never empty
    {"raise  token", std::nullopt},     // one space only
    {"raise token extra", std::nullopt},
    {"raise tok\ten", std::nullopt},    // control characters, DEL and bytes beyond ASCII
    {"raise tok\x7f", std::nullopt},
    {"raise t\xc3\xa9", std::nullopt},
    {std::string("raise t\0k", 9), std::nullopt},
    {"raisetoken", std::nullopt},
    {"progress 5 token", std::nullopt},  // only a raise carries a token
};

TEST(InstanceMessage, ParsesOnlyTheKnownForms)
{
    for (const Case& c : kCases)
        EXPECT_EQ(ParseInstanceMessage(c.line), c.expected) << '"' << c.line << '"';
}

TEST(InstanceMessage, FormatsWhatItParses)
{
    for (const Case& c : kCases) {
        if (c.expected) {
            EXPECT_EQ(FormatInstanceMessage(*c.expected), c.line + "\n");
        }
    }
}

TEST(InstanceMessage, LeavesOutATokenItCouldNotSend)
{
    // A launcher's odd token must not cost the hand-over itself.
    for (const std::string& token : {kLongestToken + "t", std::string("with space"), std::string("t\n")})
        EXPECT_EQ(FormatInstanceMessage(Raise(token)), "raise\n") << token;
}

}  // namespace
