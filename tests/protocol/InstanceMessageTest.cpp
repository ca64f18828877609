#include "protocol/InstanceMessage.h"

#include <gtest/gtest.h>

using protocol::InstanceMessage;
using protocol::ParseInstanceMessage;

namespace {

struct Case {
    const char* line;
    std::optional<InstanceMessage> expected;
};

const Case kCases[] = {
    {"raise", InstanceMessage{InstanceMessage::Kind::Raise, 0}},
    {"progress 50", InstanceMessage{InstanceMessage::Kind::Progress, 50}},
    {"progress -1", InstanceMessage{InstanceMessage::Kind::Progress, -1}},
    {"progress 101", InstanceMessage{InstanceMessage::Kind::Progress, 101}},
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
    {"raiseraiseraiseraiseraiseraiseraise", std::nullopt},  // longer than any request
};

TEST(InstanceMessage, ParsesOnlyTheTwoForms)
{
    for (const Case& c : kCases)
        EXPECT_EQ(ParseInstanceMessage(c.line), c.expected) << '"' << c.line << '"';
}

}  // namespace
