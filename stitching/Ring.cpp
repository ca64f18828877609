#include "stitching/Ring.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace stitching {

std::optional<double> RingCut(const Project& project)
{
    // Which photos see each degree of the horizon; a degree counts when it is seen whole.
    constexpr int kDegrees = 360;
    std::vector<std::vector<std::size_t>> seen(kDegrees);
    for (std::size_t i = 0; i < project.photos.size(); ++i) {
        const PhotoParameters& photo = project.photos[i];
        // The field at the horizon: a tilted photo sees a little more, never less.
        const double half = std::min(photo.fieldOfView, 359.0) / 2;
        const auto first = static_cast<int>(std::ceil(photo.yaw - half));
        const auto last = static_cast<int>(std::floor(photo.yaw + half));
        for (int degree = first; degree < last; ++degree)
            seen[static_cast<std::size_t>(((degree % kDegrees) + kDegrees) % kDegrees)].push_back(i);
    }
    const auto size = [](const auto& photos) { return photos.size(); };
    const std::size_t fewest
        = size(*std::min_element(seen.begin(), seen.end(), [&](const auto& a, const auto& b) { return size(a) < size(b); }));
    if (fewest == 0)
        return std::nullopt;
    // The longest stretch seen by the same fewest photos, going round from where that changes.
    const auto at = [&seen](int degree) -> const std::vector<std::size_t>& {
        return seen[static_cast<std::size_t>(degree % kDegrees)];
    };
    int start = 0;
    while (start < kDegrees && at(start) == at(start + kDegrees - 1))
        ++start;
    int bestStart = start, bestLength = 0, runStart = start, runLength = 0;
    for (int degree = start; degree < start + kDegrees; ++degree) {
        if (at(degree).size() != fewest) {
            runLength = 0;
            continue;
        }
        if (runLength == 0 || at(degree) != at(degree - 1))
            runStart = degree, runLength = 0;
        if (++runLength > bestLength)
            bestStart = runStart, bestLength = runLength;
    }
    const double middle = std::fmod(bestStart + bestLength / 2.0, kDegrees);
    return middle > 180 ? middle - kDegrees : middle;
}

}  // namespace stitching
