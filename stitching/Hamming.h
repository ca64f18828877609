#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace stitching {

// Binary descriptors (one row of bytes each, as ORB and AKAZE give them) compared by the number of
// bits that differ. OpenCV's brute-force matcher does the same, but pays a call and a trace region
// per pair of rows: ours is several times faster and asks both ways round in one pass.

struct DescriptorMatch {
    int a = 0;  // row of the first set
    int b = 0;  // row of the second set
    int distance = 0;

    bool operator==(const DescriptorMatch&) const = default;
};

// The rows of `a` and `b` that are each other's nearest, clearly nearer than the second nearest
// both ways round (Lowe's ratio test, `ratio` as the largest share of the second distance).
std::vector<DescriptorMatch> MutualMatches(const cv::Mat& a, const cv::Mat& b, float ratio);

// For each row, the row nearest to it whose owner differs (owner[row] names a row's owner), or -1
// when every row has the same owner.
std::vector<int> NearestOfOthers(const cv::Mat& descriptors, const std::vector<int>& owner);

}  // namespace stitching
