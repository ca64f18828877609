/*
 * Feeds text to a line reader in pieces and checks which requests come out. The reader keeps an
 * unfinished line between calls to Feed, so the result does not depend on where the pieces are
 * cut, and a flag tells whether a call ended a line.
 */
#include "protocol/InstanceLineReader.h"

#include <gtest/gtest.h>

#include <string>

using protocol::InstanceLineReader;
using protocol::InstanceMessage;

namespace {

TEST(InstanceLineReaderTest, PiecesOfAnySizeGiveTheSameRequests)
{
    // Lines at, over and far over the length limit, and requests between them.
    constexpr size_t limit = protocol::kMaxInstanceMessageLength;
    // Nine characters, limit - 10 zeros and the 9 make exactly limit characters, and the zeros
    // leave the value at 9.
    const std::string atLimit = "progress " + std::string(limit - 10, '0') + "9";
    // The first overlong line ends in "raise", which must not pass for a request of its own. The
    // closing "rai" has no line end and yields nothing.
    const std::string stream = "raise\n" + std::string(limit + 1 - 5, 'x') + "raise\n" + atLimit + "\n"
                               + std::string(4 * limit, 'y') + "\nprogress 5\nrai";
    const std::vector<InstanceMessage> expected{{InstanceMessage::Kind::Raise, 0},
                                                {InstanceMessage::Kind::Progress, 9},
                                                {InstanceMessage::Kind::Progress, 5}};
    for (size_t piece = 1; piece <= stream.size(); ++piece) {
        InstanceLineReader reader;
        std::vector<InstanceMessage> found;
        bool completed = false;
        for (size_t offset = 0; offset < stream.size(); offset += piece) {
            const auto part = reader.Feed(std::string_view(stream).substr(offset, piece), completed);
            found.insert(found.end(), part.begin(), part.end());
        }
        EXPECT_EQ(found, expected) << "pieces of " << piece;
    }
}

TEST(InstanceLineReaderTest, OnlyAnEndedLineCountsAsProgressOfTheConnection)
{
    InstanceLineReader reader;
    bool completed = true;
    EXPECT_TRUE(reader.Feed("rai", completed).empty());
    EXPECT_FALSE(completed);
    // This completes the line "rainonsense": no request, yet the flag is set, because any ended
    // line counts.
    EXPECT_TRUE(reader.Feed("nonsense\n", completed).empty());
    EXPECT_TRUE(completed);
}

}  // namespace
