/*
 * Feeds pairs of photo indices to a match graph and checks what it makes of them: groups, stored
 * pairs and a smaller graph cut from it. Groups are compared as a whole list, so their order
 * counts: members ascend and groups follow their smallest photo. Photos without a pair still form
 * groups of one.
 */
#include "stitching/MatchGraph.h"

#include <gtest/gtest.h>

namespace {

using Groups = std::vector<std::vector<int>>;

struct GroupsCase {
    const char* name;
    int photos;
    std::vector<std::pair<int, int>> pairs;
    Groups expected;
};

class MatchGraphGroups : public testing::TestWithParam<GroupsCase> { };

TEST_P(MatchGraphGroups, FollowPairsWhateverTheirOrder)
{
    const auto& c = GetParam();
    stitching::MatchGraph graph(c.photos);
    for (const auto& [a, b] : c.pairs)
        graph.Add({a, b, {}});
    EXPECT_EQ(graph.Groups(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MatchGraphGroups,
    testing::Values(
        GroupsCase{"Row", 4, {{0, 1}, {1, 2}, {2, 3}}, {{0, 1, 2, 3}}},
        GroupsCase{"Ring", 4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, {{0, 1, 2, 3}}},
        GroupsCase{"Stray", 4, {{0, 1}, {1, 3}}, {{0, 1, 3}, {2}}},
        GroupsCase{"TwoSetsShuffled", 5, {{4, 2}, {3, 0}, {0, 1}}, {{0, 1, 3}, {2, 4}}},
        GroupsCase{"JoinedLate", 4, {{2, 3}, {0, 1}, {3, 1}}, {{0, 1, 2, 3}}},
        GroupsCase{"NoPairs", 2, {}, {{0}, {1}}},
        GroupsCase{"BadPairsIgnored", 3, {{0, 0}, {-1, 2}, {1, 3}}, {{0}, {1}, {2}}}),
    [](const testing::TestParamInfo<GroupsCase>& info) { return info.param.name; });

TEST(MatchGraph, KeepsPairsInOrderWithTheirPointsSwapped)
{
    stitching::MatchGraph graph(3);
    // Added as 2 then 0, so it must be stored as 0 then 2 with the ends of its point swapped: (1,
    // 2)-(3, 4) becomes (3, 4)-(1, 2).
    graph.Add({2, 0, {{1, 2, 3, 4}}});
    ASSERT_EQ(graph.Pairs().size(), 1u);
    const auto& pair = graph.Pairs().front();
    EXPECT_EQ(pair.first, 0);
    EXPECT_EQ(pair.second, 2);
    EXPECT_DOUBLE_EQ(pair.points.front().x1, 3);
    EXPECT_DOUBLE_EQ(pair.points.front().y2, 2);
}

TEST(MatchGraph, AmongAGroupKeepsItsPairsRenumbered)
{
    stitching::MatchGraph graph(5);
    graph.Add({1, 3, {{1, 2, 3, 4}}});
    graph.Add({3, 4, {}});
    graph.Add({0, 3, {}});
    // Photos 1, 3 and 4 become 0, 1 and 2: 1-3 turns into 0-1, 3-4 into 1-2, and 0-3 drops out
    // with photo 0.
    const auto among = graph.Among({1, 3, 4});
    EXPECT_EQ(among.PhotoCount(), 3);
    ASSERT_EQ(among.Pairs().size(), 2u);
    EXPECT_EQ(among.Pairs()[0].first, 0);
    EXPECT_EQ(among.Pairs()[0].second, 1);
    EXPECT_DOUBLE_EQ(among.Pairs()[0].points.front().x2, 3);
    EXPECT_EQ(among.Pairs()[1].first, 1);
    EXPECT_EQ(among.Pairs()[1].second, 2);
}

}  // namespace
