// Binary descriptors matched by the bits they differ in: the ratio test and the agreement both
// ways round, on rows of ORB's width, AKAZE's and another.
#include "stitching/Hamming.h"

#include <gtest/gtest.h>

namespace {

using stitching::DescriptorMatch;

// Rows of `bytes` bytes, each row's first `ones` bits set.
cv::Mat Rows(int bytes, const std::vector<int>& ones)
{
    cv::Mat rows(static_cast<int>(ones.size()), bytes, CV_8U, cv::Scalar(0));
    for (int row = 0; row < rows.rows; ++row)
        for (int bit = 0; bit < ones[static_cast<std::size_t>(row)]; ++bit)
            rows.at<std::uint8_t>(row, bit / 8) |= static_cast<std::uint8_t>(1u << (bit % 8));
    return rows;
}

struct MatchCase {
    const char* name;
    std::vector<int> a;
    std::vector<int> b;
    std::vector<DescriptorMatch> expected;
};

class MutualMatches : public testing::TestWithParam<int> {};

TEST_P(MutualMatches, KeepOnlyClearAgreeingPairs)
{
    const std::vector<MatchCase> cases = {
        {"clear both ways", {0, 100}, {1, 98}, {{0, 0, 1}, {1, 1, 2}}},
        {"two rows as near", {50}, {40, 60}, {}},
        {"its nearest prefers another", {10, 12}, {13, 100}, {{1, 0, 1}}},
        {"only one row to ask", {5}, {5}, {}},
    };
    const int bytes = GetParam();
    for (const auto& c : cases)
        EXPECT_EQ(stitching::MutualMatches(Rows(bytes, c.a), Rows(bytes, c.b), 0.8f), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Widths, MutualMatches, testing::Values(32, 61, 16));

TEST(MutualMatchesOf, RowsOfDifferentWidthsOrNoneMatchNothing)
{
    EXPECT_TRUE(stitching::MutualMatches(Rows(32, {0, 100}), Rows(61, {1, 98}), 0.8f).empty());
    EXPECT_TRUE(stitching::MutualMatches(cv::Mat(), Rows(32, {1, 98}), 0.8f).empty());
}

TEST(NearestOfOthers, SkipsRowsOfTheSameOwner)
{
    const cv::Mat rows = Rows(32, {0, 1, 90, 200});
    EXPECT_EQ(stitching::NearestOfOthers(rows, {0, 0, 1, 1}), (std::vector<int>{2, 2, 1, 1}));
    EXPECT_EQ(stitching::NearestOfOthers(rows, {3, 3, 3, 3}), (std::vector<int>{-1, -1, -1, -1}));
}

}  // namespace
