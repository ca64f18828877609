/*
 * Packs each descriptor row into 64-bit words and compares rows by counting the bits that differ.
 * Both public functions check their input, pack it and run one scan over the pairs of rows; the
 * scan hands each distance to a visitor that keeps the nearest rows found so far. MutualMatches
 * then filters those results, while NearestOfOthers returns them as they stand. The scan is brute
 * force, so its cost grows with the product of the row counts.
 */
#include "stitching/Hamming.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

// popcnt counts a word's bits in one instruction; the default clone serves machines without it.
#if defined(__x86_64__)
#define VL_POPCOUNT_CLONES [[gnu::target_clones("popcnt", "default")]]
#else
#define VL_POPCOUNT_CLONES
#endif

namespace stitching {

namespace {

// Descriptors as whole 64-bit words, the last one padded with zero bits.
struct Packed {
    int rows = 0;
    int words = 0;
    // Declared last because its size is computed from rows and words.
    std::vector<std::uint64_t> bits;

    // 32 bytes a row give (32 + 7) / 8 = 4 words and 61 give 8. The padding is zero in every row,
    // so it never adds to a distance.
    explicit Packed(const cv::Mat& descriptors)
        : rows(descriptors.rows)
        , words(static_cast<int>((descriptors.cols * descriptors.elemSize() + 7) / 8))
        , bits(static_cast<std::size_t>(rows) * static_cast<std::size_t>(words), 0)
    {
        const std::size_t bytes = descriptors.cols * descriptors.elemSize();
        for (int row = 0; row < rows; ++row)
            std::memcpy(Row(row), descriptors.ptr(row), bytes);
    }

    std::uint64_t* Row(int row) { return bits.data() + static_cast<std::size_t>(row) * words; }
    const std::uint64_t* Row(int row) const { return bits.data() + static_cast<std::size_t>(row) * words; }
};

// Words fixes the loop length at compile time; 0 means the length comes from the argument.
template <int Words>
[[gnu::always_inline]] inline int Distance(const std::uint64_t* x, const std::uint64_t* y, int words)
{
    const int count = Words > 0 ? Words : words;
    int distance = 0;
#pragma GCC unroll 8
    for (int w = 0; w < count; ++w)
        distance += std::popcount(x[w] ^ y[w]);
    return distance;
}

// Calls visit(i, j, distance) for every row i of `a` and row j of `b` (only j > i when `a` and `b`
// are the same set). ORB's 32 bytes and AKAZE's 61 get loops of a fixed length.
template <int Words, class Visit>
[[gnu::always_inline]] inline void ScanWords(const Packed& a, const Packed& b, bool same, Visit& visit)
{
    for (int i = 0; i < a.rows; ++i) {
        const std::uint64_t* x = a.Row(i);
        for (int j = same ? i + 1 : 0; j < b.rows; ++j)
            visit(i, j, Distance<Words>(x, b.Row(j), a.words));
    }
}

template <class Visit>
[[gnu::always_inline]] inline void Scan(const Packed& a, const Packed& b, bool same, Visit& visit)
{
    switch (a.words) {
    case 4: ScanWords<4>(a, b, same, visit); break;
    case 8: ScanWords<8>(a, b, same, visit); break;
    default: ScanWords<0>(a, b, same, visit); break;
    }
}

struct NearestTwo {
    int first = INT_MAX;
    int second = INT_MAX;
    int nearest = -1;

    // A tie with first keeps the earlier row but lowers second to the same distance, so Clear then
    // fails for a ratio up to 1.
    void Offer(int distance, int row)
    {
        if (distance < first) {
            second = first;
            first = distance;
            nearest = row;
        } else if (distance < second) {
            second = distance;
        }
    }

    // With ratio 0.75, distances 20 and 30 pass, since 20 < 22.5. A single candidate leaves second
    // at INT_MAX and fails, so a set of one row yields no matches.
    bool Clear(float ratio) const
    {
        return second != INT_MAX && static_cast<float>(first) < ratio * static_cast<float>(second);
    }
};

// The scan is forced inline so that its bit counting is compiled into each clone with that clone's
// instructions.
VL_POPCOUNT_CLONES
void NearestBothWays(const Packed& a, const Packed& b, std::vector<NearestTwo>& ofA, std::vector<NearestTwo>& ofB)
{
    auto visit = [&](int i, int j, int distance) {
        ofA[static_cast<std::size_t>(i)].Offer(distance, j);
        ofB[static_cast<std::size_t>(j)].Offer(distance, i);
    };
    Scan(a, b, false, visit);
}

VL_POPCOUNT_CLONES
void NearestOfOtherOwners(const Packed& set, const std::vector<int>& owner, std::vector<int>& nearest)
{
    std::vector<int> best(static_cast<std::size_t>(set.rows), INT_MAX);
    // Each pair is visited once and offered to both rows. Candidates reach a row in ascending
    // order, so on equal distances the lowest row stays.
    auto visit = [&](int i, int j, int distance) {
        const auto x = static_cast<std::size_t>(i);
        const auto y = static_cast<std::size_t>(j);
        if (owner[x] == owner[y])
            return;
        if (distance < best[x]) {
            best[x] = distance;
            nearest[x] = j;
        }
        if (distance < best[y]) {
            best[y] = distance;
            nearest[y] = i;
        }
    };
    Scan(set, set, true, visit);
}

}  // namespace

std::vector<DescriptorMatch> MutualMatches(const cv::Mat& a, const cv::Mat& b, float ratio)
{
    std::vector<DescriptorMatch> matches;
    if (a.empty() || b.empty() || a.cols != b.cols || a.elemSize() != b.elemSize())
        return matches;
    const Packed packedA(a), packedB(b);
    std::vector<NearestTwo> ofA(static_cast<std::size_t>(a.rows)), ofB(static_cast<std::size_t>(b.rows));
    NearestBothWays(packedA, packedB, ofA, ofB);
    for (int i = 0; i < a.rows; ++i) {
        const NearestTwo& forward = ofA[static_cast<std::size_t>(i)];
        if (!forward.Clear(ratio))
            continue;
        // Clear has passed, so at least two rows were offered and nearest is not -1.
        const NearestTwo& backward = ofB[static_cast<std::size_t>(forward.nearest)];
        if (backward.nearest == i && backward.Clear(ratio))
            matches.push_back({i, forward.nearest, forward.first});
    }
    return matches;
}

std::vector<int> NearestOfOthers(const cv::Mat& descriptors, const std::vector<int>& owner)
{
    std::vector<int> nearest(static_cast<std::size_t>(descriptors.rows), -1);
    if (descriptors.empty() || owner.size() != static_cast<std::size_t>(descriptors.rows))
        return nearest;
    NearestOfOtherOwners(Packed(descriptors), owner, nearest);
    return nearest;
}

}  // namespace stitching
