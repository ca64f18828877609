#pragma once

#include <vector>

namespace stitching {

// One scene point seen in two photos, in each photo's pixels (as the photo is stitched: upright).
struct ControlPoint {
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
};

// Two photos that registration found to overlap, with the control points that agree on it.
struct PhotoPair {
    int first = 0;  // indexes into the job's photos, first < second
    int second = 0;
    std::vector<ControlPoint> points;
};

// Which of a job's photos overlap which. Rings, strays and separate panoramas are read off it.
class MatchGraph {
public:
    explicit MatchGraph(int photoCount);

    // Keeps `pair` when it names two different photos of the job; the photos are put in order.
    void Add(PhotoPair pair);

    int PhotoCount() const { return m_photoCount; }
    const std::vector<PhotoPair>& Pairs() const { return m_pairs; }

    // The photos in groups joined by pairs, each group in ascending order, the groups ordered by
    // their first photo. A photo that matches nothing is a group of its own.
    std::vector<std::vector<int>> Groups() const;

    // The pairs between `photos` (photos of this graph), each photo renumbered by its place there.
    MatchGraph Among(const std::vector<int>& photos) const;

private:
    int m_photoCount;
    std::vector<PhotoPair> m_pairs;
};

}  // namespace stitching
