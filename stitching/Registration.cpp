#include "stitching/Registration.h"

#include "stitching/ForEach.h"
#include "stitching/Hamming.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace stitching {

namespace {

// Lowe's ratio: the best match must be clearly better than the second best.
constexpr float kRatio = 0.8f;
// RANSAC's inlier distance on the scaled copies: a homography fits a turning camera exactly, and
// a common lens's distortion stays within this at 1 Mpx.
constexpr double kInlierPixels = 4.0;
// A pair overlaps when more matches agree than chance explains (Brown and Lowe's test).
constexpr double kMinInliersBase = 8.0;
constexpr double kMinInliersShare = 0.3;
// Control points are spread over a grid of this many cells a side of the first photo.
constexpr int kSpreadCells = 10;
// Refining a match: the patch's half size and how far it is sought, in pixels of the copy, the
// least contrast a patch needs (grey levels) and how alike the two must be.
constexpr int kPatchRadius = 7;
constexpr int kSearchRadius = 3;
constexpr double kPlainDeviation = 3.0;
constexpr double kMinCorrelation = 0.85;
// What the grey copies that matches are refined on may take together.
constexpr std::uint64_t kCopiesBytes = 256ull << 20;
// Features voted with when there are too many photos for every pair.
constexpr int kVotingFeatures = 150;
constexpr int kMinVotes = 4;

struct Features {
    cv::Mat grey;  // the scaled copy they were found on
    std::vector<cv::KeyPoint> points;
    cv::Mat descriptors;
    double scaleX = 1;  // full-size pixels per pixel of the copy
    double scaleY = 1;
};

bool Stopped(const RegistrationOptions& options)
{
    return options.stop && options.stop->load(std::memory_order_relaxed);
}

// Reading the photos and finding their features is most of the work; matching the pairs the rest.
constexpr double kFeatureShare = 0.7;

void Tell(const RegistrationOptions& options, double done)
{
    if (options.progress)
        options.progress(done);
}

cv::Ptr<cv::Feature2D> Detector(const RegistrationOptions& options)
{
    switch (options.features) {
    case FeatureKind::kAkaze: return cv::AKAZE::create();
    case FeatureKind::kOrb: break;
    }
    return cv::ORB::create(options.maxFeatures);
}

Features Find(const Photo& photo, const RegistrationOptions& options)
{
    Features features;
    const RgbImage& image = photo.image;
    const cv::Mat rgb(image.height, image.width, CV_8UC3, const_cast<std::uint8_t*>(image.pixels.data()));
    cv::cvtColor(rgb, features.grey, cv::COLOR_RGB2GRAY);
    Detector(options)->detectAndCompute(features.grey, cv::noArray(), features.points, features.descriptors);
    // AKAZE has no count of its own: keep the strongest.
    if (static_cast<int>(features.points.size()) > options.maxFeatures) {
        std::vector<int> order(features.points.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = static_cast<int>(i);
        std::partial_sort(order.begin(), order.begin() + options.maxFeatures, order.end(), [&](int a, int b) {
            return features.points[a].response > features.points[b].response;
        });
        order.resize(options.maxFeatures);
        std::vector<cv::KeyPoint> kept;
        cv::Mat descriptors;
        for (const int index : order) {
            kept.push_back(features.points[index]);
            descriptors.push_back(features.descriptors.row(index));
        }
        features.points = std::move(kept);
        features.descriptors = descriptors;
    }
    features.scaleX = static_cast<double>(photo.info.width) / image.width;
    features.scaleY = static_cast<double>(photo.info.height) / image.height;
    return features;
}

// How far `homography` stretches the neighbourhood of `point`: its derivative there.
cv::Matx22d Stretch(const cv::Mat& homography, cv::Point2f point)
{
    const cv::Matx33d h(homography);
    const double w = h(2, 0) * point.x + h(2, 1) * point.y + h(2, 2);
    const double u = (h(0, 0) * point.x + h(0, 1) * point.y + h(0, 2)) / w;
    const double v = (h(1, 0) * point.x + h(1, 1) * point.y + h(1, 2)) / w;
    return {(h(0, 0) - u * h(2, 0)) / w, (h(0, 1) - u * h(2, 1)) / w,
            (h(1, 0) - v * h(2, 0)) / w, (h(1, 1) - v * h(2, 1)) / w};
}

// A homography that a camera turning about its centre could give where the photos overlap: the
// overlap on one side of the horizon it maps to infinity, no mirror, no collapse. (The matrix's
// own 2 x 2 corner says little: a wide turn scales it by the perspective term, and its sign is
// arbitrary.)
bool Plausible(const cv::Mat& homography, const std::vector<cv::Point2f>& from, const std::vector<unsigned char>& inlier)
{
    if (homography.empty())
        return false;
    const cv::Matx33d h(homography);
    cv::Point2d centre;
    int count = 0, ahead = 0;
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (inlier[i]) {
            centre += cv::Point2d(from[i]);
            ++count;
            ahead += h(2, 0) * from[i].x + h(2, 1) * from[i].y + h(2, 2) > 0 ? 1 : 0;
        }
    }
    if (count == 0 || (ahead != 0 && ahead != count))
        return false;
    centre *= 1.0 / count;
    const double scale = cv::determinant(Stretch(homography, cv::Point2f(centre)));
    return scale > 0.1 && scale < 10.0;
}

// Where a correlation peaks between its neighbours, to a fraction of a cell.
double PeakOffset(float before, float at, float after)
{
    const double curve = before - 2.0 * at + after;
    return curve < 0 ? 0.5 * (before - after) / curve : 0.0;
}

struct PointPair {
    cv::Point2f a;
    cv::Point2f b;
};

// The match (`a` in the first copy, `b` in the second) made exact: the patch of the first copy
// around `a` is sought near `b` in the second, drawn in the first's frame by the homography's local
// stretch, and the correlation's peak taken to a tenth of a pixel or so. Features lie only to
// about a pixel of the copy, and the optimiser's error follows them. None when the patch finds no
// clear match: too plain, too near an edge, or not alike enough.
std::optional<PointPair> Refined(const Features& first, const Features& second, const cv::Mat& homography,
                                 cv::Point2f a, cv::Point2f b)
{
    const cv::Point centre(cvRound(a.x), cvRound(a.y));
    const cv::Rect patchArea(centre.x - kPatchRadius, centre.y - kPatchRadius, 2 * kPatchRadius + 1, 2 * kPatchRadius + 1);
    if ((patchArea & cv::Rect(0, 0, first.grey.cols, first.grey.rows)) != patchArea)
        return std::nullopt;
    const cv::Mat patch = first.grey(patchArea);
    cv::Scalar mean, deviation;
    cv::meanStdDev(patch, mean, deviation);
    if (deviation[0] < kPlainDeviation)
        return std::nullopt;

    // The search window: the second copy around `b`, drawn so that its pixel (u, v) shows what the
    // first copy shows at centre + (u, v) - reach.
    constexpr int kReach = kPatchRadius + kSearchRadius;
    const cv::Matx22d stretch = Stretch(homography, a);
    const cv::Point2d corner = cv::Point2d(centre.x - kReach - a.x, centre.y - kReach - a.y);
    const cv::Point2d origin = cv::Point2d(b) + cv::Point2d(stretch * cv::Vec2d(corner.x, corner.y));
    const double extent = 2.0 * kReach * (std::abs(stretch(0, 0)) + std::abs(stretch(0, 1)) + std::abs(stretch(1, 0)) + std::abs(stretch(1, 1)));
    if (origin.x - extent < 0 || origin.y - extent < 0 || origin.x + extent >= second.grey.cols - 1
        || origin.y + extent >= second.grey.rows - 1)
        return std::nullopt;
    const cv::Matx23d toSecond(stretch(0, 0), stretch(0, 1), origin.x, stretch(1, 0), stretch(1, 1), origin.y);
    cv::Mat window;
    cv::warpAffine(second.grey, window, toSecond, cv::Size(2 * kReach + 1, 2 * kReach + 1),
                   cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);

    cv::Mat score;
    cv::matchTemplate(window, patch, score, cv::TM_CCOEFF_NORMED);
    double best = 0;
    cv::Point peak;
    cv::minMaxLoc(score, nullptr, &best, nullptr, &peak);
    if (best < kMinCorrelation || peak.x == 0 || peak.y == 0 || peak.x == score.cols - 1 || peak.y == score.rows - 1)
        return std::nullopt;
    const double u = peak.x + kPatchRadius
        + PeakOffset(score.at<float>(peak.y, peak.x - 1), score.at<float>(peak), score.at<float>(peak.y, peak.x + 1));
    const double v = peak.y + kPatchRadius
        + PeakOffset(score.at<float>(peak.y - 1, peak.x), score.at<float>(peak), score.at<float>(peak.y + 1, peak.x));
    const cv::Vec2d found = toSecond * cv::Vec3d(u, v, 1);
    return PointPair{cv::Point2f(centre), cv::Point2f(static_cast<float>(found[0]), static_cast<float>(found[1]))};
}

// The control points of photos `first` and `second`, or none when they do not overlap.
PhotoPair Pair(int first, int second, const Features& a, const Features& b, const RegistrationOptions& options)
{
    PhotoPair pair{first, second, {}};
    const auto matches = MutualMatches(a.descriptors, b.descriptors, kRatio);
    if (static_cast<double>(matches.size()) < kMinInliersBase)
        return pair;
    std::vector<cv::Point2f> from, to;
    for (const auto& match : matches) {
        from.push_back(a.points[static_cast<std::size_t>(match.a)].pt);
        to.push_back(b.points[static_cast<std::size_t>(match.b)].pt);
    }
    std::vector<unsigned char> inlier;
    const cv::Mat homography = cv::findHomography(from, to, cv::RANSAC, kInlierPixels, inlier, 2000, 0.995);
    if (!Plausible(homography, from, inlier))
        return pair;
    const auto inliers = static_cast<double>(std::count(inlier.begin(), inlier.end(), 1));
    if (inliers < kMinInliersBase + kMinInliersShare * static_cast<double>(matches.size()))
        return pair;

    // The inliers by quality, the best of each cell of a grid over the first photo first, so that
    // the points kept spread over the overlap.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < matches.size(); ++i) {
        if (inlier[i])
            order.push_back(i);
    }
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        return matches[x].distance < matches[y].distance;
    });
    std::vector<std::size_t> byCell;
    std::vector<std::size_t> rest;
    std::set<int> cells;
    for (const std::size_t i : order) {
        const int column = std::clamp(static_cast<int>(from[i].x * kSpreadCells / a.grey.cols), 0, kSpreadCells - 1);
        const int row = std::clamp(static_cast<int>(from[i].y * kSpreadCells / a.grey.rows), 0, kSpreadCells - 1);
        (cells.insert(row * kSpreadCells + column).second ? byCell : rest).push_back(i);
    }
    byCell.insert(byCell.end(), rest.begin(), rest.end());
    for (const std::size_t i : byCell) {
        if (static_cast<int>(pair.points.size()) >= options.maxPointsPerPair)
            break;
        const auto refined = Refined(a, b, homography, from[i], to[i]);
        if (!refined)
            continue;
        // Pixel centres lie at whole coordinates in the copy and in the photo.
        pair.points.push_back({(refined->a.x + 0.5) * a.scaleX - 0.5, (refined->a.y + 0.5) * a.scaleY - 0.5,
                               (refined->b.x + 0.5) * b.scaleX - 0.5, (refined->b.y + 0.5) * b.scaleY - 0.5});
    }
    return pair;
}

// The pairs worth matching: all for a few photos; for many, each photo's neighbours in the job's
// order and the photos most of its strongest features find their nearest match in.
std::vector<std::pair<int, int>> Candidates(const std::vector<Features>& features, const RegistrationOptions& options)
{
    const int count = static_cast<int>(features.size());
    std::set<std::pair<int, int>> pairs;
    if (count <= options.allPairsUpTo) {
        for (int i = 0; i < count; ++i)
            for (int j = i + 1; j < count; ++j)
                pairs.emplace(i, j);
        return {pairs.begin(), pairs.end()};
    }
    for (int i = 0; i < count; ++i)
        for (int step = 1; step <= options.neighbours && i + step < count; ++step)
            pairs.emplace(i, i + step);

    // Every photo's strongest features in one index; each votes for the photo of its nearest
    // neighbour from another photo.
    cv::Mat voters;
    std::vector<int> owner;
    for (int i = 0; i < count; ++i) {
        const Features& photo = features[static_cast<std::size_t>(i)];
        std::vector<int> order(photo.points.size());
        for (std::size_t k = 0; k < order.size(); ++k)
            order[k] = static_cast<int>(k);
        const int kept = std::min<int>(kVotingFeatures, static_cast<int>(order.size()));
        std::partial_sort(order.begin(), order.begin() + kept, order.end(),
                          [&](int a, int b) { return photo.points[a].response > photo.points[b].response; });
        for (int k = 0; k < kept; ++k) {
            voters.push_back(photo.descriptors.row(order[static_cast<std::size_t>(k)]));
            owner.push_back(i);
        }
    }
    if (voters.rows < 2)
        return {pairs.begin(), pairs.end()};
    const std::vector<int> nearest = NearestOfOthers(voters, owner);
    std::vector<std::map<int, int>> votes(static_cast<std::size_t>(count));
    for (std::size_t voter = 0; voter < nearest.size(); ++voter) {
        if (nearest[voter] >= 0)
            ++votes[static_cast<std::size_t>(owner[voter])][owner[static_cast<std::size_t>(nearest[voter])]];
    }
    for (int i = 0; i < count; ++i) {
        std::vector<std::pair<int, int>> ranked;  // votes, photo
        for (const auto& [photo, number] : votes[static_cast<std::size_t>(i)])
            ranked.emplace_back(number, photo);
        std::sort(ranked.rbegin(), ranked.rend());
        for (std::size_t k = 0; k < ranked.size() && static_cast<int>(k) < options.votedPartners; ++k) {
            if (ranked[k].first >= kMinVotes)
                pairs.emplace(std::min(i, ranked[k].second), std::max(i, ranked[k].second));
        }
    }
    return {pairs.begin(), pairs.end()};
}

}  // namespace

Registration Register(const std::vector<std::string>& paths, const RegistrationOptions& options)
{
    Registration result;
    const int count = static_cast<int>(paths.size());
    result.graph = MatchGraph(count);
    result.photos.resize(paths.size());
    std::vector<Features> features(paths.size());
    std::vector<PhotoStatus> read(paths.size(), PhotoStatus::kRead);

    PhotoReadOptions reading;
    // The copies stay until every pair is matched: a job of hundreds of photos gets smaller ones.
    reading.targetPixels = std::min<std::uint64_t>(options.featurePixels, kCopiesBytes / static_cast<std::uint64_t>(std::max(count, 1)));
    reading.stop = options.stop;
    ForEach(count, options.threads, [&](int index) {
        const auto i = static_cast<std::size_t>(index);
        if (Stopped(options)) {
            read[i] = PhotoStatus::kStopped;
            return;
        }
        Photo photo = ReadPhoto(paths[i], reading);
        read[i] = photo.status;
        if (photo.status != PhotoStatus::kRead)
            return;
        try {
            features[i] = Find(photo, options);
        } catch (const cv::Exception&) {
            read[i] = PhotoStatus::kUnreadable;
            return;
        }
        result.photos[i] = std::move(photo.info);
    }, [&](int ended) { Tell(options, kFeatureShare * ended / count); });
    for (int i = 0; i < count; ++i) {
        const PhotoStatus status = read[static_cast<std::size_t>(i)];
        if (status == PhotoStatus::kStopped || Stopped(options)) {
            result.status = RegistrationStatus::kStopped;
            return result;
        }
        if (status != PhotoStatus::kRead) {
            result.status = RegistrationStatus::kUnreadable;
            result.photo = i;
            return result;
        }
    }

    const auto candidates = Candidates(features, options);
    std::vector<PhotoPair> pairs(candidates.size());
    ForEach(static_cast<int>(candidates.size()), options.threads, [&](int index) {
        if (Stopped(options))
            return;
        const auto [first, second] = candidates[static_cast<std::size_t>(index)];
        try {
            pairs[static_cast<std::size_t>(index)]
                = Pair(first, second, features[static_cast<std::size_t>(first)],
                       features[static_cast<std::size_t>(second)], options);
        } catch (const cv::Exception&) {
            // A pair OpenCV cannot work on is a pair that does not overlap.
        }
    }, [&](int ended) {
        Tell(options, kFeatureShare + (1 - kFeatureShare) * ended / static_cast<double>(candidates.size()));
    });
    if (Stopped(options)) {
        result.status = RegistrationStatus::kStopped;
        return result;
    }
    for (auto& pair : pairs) {
        if (!pair.points.empty())
            result.graph.Add(std::move(pair));
    }
    return result;
}

}  // namespace stitching
