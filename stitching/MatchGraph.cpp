/*
 * Keeps the overlapping pairs of photos and derives groups and sub-graphs from them on demand. Add
 * is the one way in, so each stored pair has valid indexes with first below second; Groups relies
 * on this to index its table unchecked.
 */
#include "stitching/MatchGraph.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <utility>

namespace stitching {

MatchGraph::MatchGraph(int photoCount)
    : m_photoCount(std::max(photoCount, 0))
{
}

void MatchGraph::Add(PhotoPair pair)
{
    if (pair.first == pair.second || std::min(pair.first, pair.second) < 0
        || std::max(pair.first, pair.second) >= m_photoCount)
        return;
    if (pair.first > pair.second) {
        std::swap(pair.first, pair.second);
        for (auto& point : pair.points) {
            std::swap(point.x1, point.x2);
            std::swap(point.y1, point.y2);
        }
    }
    m_pairs.push_back(std::move(pair));
}

std::vector<std::vector<int>> MatchGraph::Groups() const
{
    std::vector<int> root(static_cast<std::size_t>(m_photoCount));
    std::iota(root.begin(), root.end(), 0);
    const auto find = [&root](int photo) {
        // Each step also points the photo at its grandparent, which shortens later searches.
        while (root[photo] != photo)
            photo = root[photo] = root[root[photo]];
        return photo;
    };
    for (const auto& pair : m_pairs) {
        const int a = find(pair.first);
        const int b = find(pair.second);
        // The smaller root wins, so a group's root is its lowest photo and byRoot's key order
        // sorts the groups by first photo.
        root[std::max(a, b)] = std::min(a, b);
    }
    std::map<int, std::vector<int>> byRoot;
    for (int photo = 0; photo < m_photoCount; ++photo)
        byRoot[find(photo)].push_back(photo);
    std::vector<std::vector<int>> groups;
    for (auto& [first, members] : byRoot)
        groups.push_back(std::move(members));
    return groups;
}

MatchGraph MatchGraph::Among(const std::vector<int>& photos) const
{
    std::map<int, int> place;
    for (std::size_t i = 0; i < photos.size(); ++i)
        place.emplace(photos[i], static_cast<int>(i));
    MatchGraph among(static_cast<int>(photos.size()));
    for (const auto& pair : m_pairs) {
        const auto first = place.find(pair.first);
        const auto second = place.find(pair.second);
        // With photos {5, 2}, pair 2-5 becomes 1-0, and Add turns it into 0-1 with its points
        // swapped.
        if (first != place.end() && second != place.end())
            among.Add({first->second, second->second, pair.points});
    }
    return among;
}

}  // namespace stitching
