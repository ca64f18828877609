#include "stitching/Registration.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/flann.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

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
// Features voted with when there are too many photos for every pair.
constexpr int kVotingFeatures = 150;
constexpr int kMinVotes = 4;

struct Features {
    std::vector<cv::KeyPoint> points;
    cv::Mat descriptors;
    double scaleX = 1;  // full-size pixels per pixel of the copy
    double scaleY = 1;
};

bool Stopped(const RegistrationOptions& options)
{
    return options.stop && options.stop->load(std::memory_order_relaxed);
}

// Runs work(0) .. work(count - 1) on up to `threads` threads, the calling one among them; each
// index once. Returns when all have ended. `done`, when given, is told on the calling thread after
// each piece it finished how many have ended in all.
void ForEach(int count, int threads, const std::function<void(int)>& work,
             const std::function<void(int ended)>& done = {})
{
    std::atomic<int> next{0};
    std::atomic<int> ended{0};
    const auto worker = [&](bool caller) {
        for (int index = next++; index < count; index = next++) {
            work(index);
            const int all = ++ended;
            if (caller && done)
                done(all);
        }
    };
    std::vector<std::jthread> helpers;
    for (int i = 1; i < std::min(threads, count); ++i)
        helpers.emplace_back(worker, false);
    worker(true);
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
    case FeatureKind::kOrb: return cv::ORB::create(options.maxFeatures);
    case FeatureKind::kSift: break;
    }
    return cv::SIFT::create(options.maxFeatures);
}

bool Binary(const RegistrationOptions& options)
{
    return options.features != FeatureKind::kSift;
}

Features Find(const Photo& photo, const RegistrationOptions& options)
{
    Features features;
    const RgbImage& image = photo.image;
    const cv::Mat rgb(image.height, image.width, CV_8UC3, const_cast<std::uint8_t*>(image.pixels.data()));
    cv::Mat grey;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    Detector(options)->detectAndCompute(grey, cv::noArray(), features.points, features.descriptors);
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

cv::Ptr<cv::DescriptorMatcher> Matcher(const RegistrationOptions& options)
{
    if (Binary(options))
        return cv::BFMatcher::create(cv::NORM_HAMMING);
    return cv::makePtr<cv::FlannBasedMatcher>(cv::makePtr<cv::flann::KDTreeIndexParams>(4),
                                              cv::makePtr<cv::flann::SearchParams>(48));
}

// A homography that a camera turning about its centre could give: no mirror, no collapse.
bool Plausible(const cv::Mat& homography)
{
    if (homography.empty())
        return false;
    const double det = homography.at<double>(0, 0) * homography.at<double>(1, 1)
        - homography.at<double>(0, 1) * homography.at<double>(1, 0);
    return det > 0.1 && det < 10.0;
}

// The matches of features `a` to `b` that pass the ratio test both ways round.
std::vector<cv::DMatch> Matches(const Features& a, const Features& b, const RegistrationOptions& options)
{
    if (a.descriptors.rows < 2 || b.descriptors.rows < 2)
        return {};
    const auto matcher = Matcher(options);
    const auto passing = [&](const cv::Mat& query, const cv::Mat& train) {
        std::vector<std::vector<cv::DMatch>> candidates;
        matcher->knnMatch(query, train, candidates, 2);
        std::map<int, cv::DMatch> best;
        for (const auto& pair : candidates) {
            if (pair.size() == 2 && pair[0].distance < kRatio * pair[1].distance)
                best[pair[0].queryIdx] = pair[0];
        }
        return best;
    };
    const auto forward = passing(a.descriptors, b.descriptors);
    // The way back is asked only of the features of `b` that a forward match names: no other
    // answer is read, so the rest of the search would be wasted.
    std::vector<int> named;
    for (const auto& [query, match] : forward)
        named.push_back(match.trainIdx);
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    if (named.empty())
        return {};
    cv::Mat asked;
    for (const int row : named)
        asked.push_back(b.descriptors.row(row));
    const auto backward = passing(asked, a.descriptors);
    std::vector<cv::DMatch> matches;
    for (const auto& [query, match] : forward) {
        const auto place = std::lower_bound(named.begin(), named.end(), match.trainIdx) - named.begin();
        const auto back = backward.find(static_cast<int>(place));
        if (back != backward.end() && back->second.trainIdx == query)
            matches.push_back(match);
    }
    return matches;
}

// The control points of photos `first` and `second`, or none when they do not overlap.
PhotoPair Pair(int first, int second, const Features& a, const Features& b, const cv::Size& sizeA,
               const RegistrationOptions& options)
{
    PhotoPair pair{first, second, {}};
    const auto matches = Matches(a, b, options);
    if (static_cast<double>(matches.size()) < kMinInliersBase)
        return pair;
    std::vector<cv::Point2f> from, to;
    for (const auto& match : matches) {
        from.push_back(a.points[match.queryIdx].pt);
        to.push_back(b.points[match.trainIdx].pt);
    }
    std::vector<unsigned char> inlier;
    const cv::Mat homography = cv::findHomography(from, to, cv::RANSAC, kInlierPixels, inlier, 2000, 0.995);
    if (!Plausible(homography))
        return pair;
    const auto inliers = static_cast<double>(std::count(inlier.begin(), inlier.end(), 1));
    if (inliers < kMinInliersBase + kMinInliersShare * static_cast<double>(matches.size()))
        return pair;
    // The best match in each cell of a grid over the first photo.
    std::map<int, std::size_t> bestInCell;
    for (std::size_t i = 0; i < matches.size(); ++i) {
        if (!inlier[i])
            continue;
        const int column = std::clamp(static_cast<int>(from[i].x * kSpreadCells / sizeA.width), 0, kSpreadCells - 1);
        const int row = std::clamp(static_cast<int>(from[i].y * kSpreadCells / sizeA.height), 0, kSpreadCells - 1);
        const int cell = row * kSpreadCells + column;
        const auto found = bestInCell.find(cell);
        if (found == bestInCell.end() || matches[i].distance < matches[found->second].distance)
            bestInCell[cell] = i;
    }
    std::vector<std::size_t> chosen;
    for (const auto& [cell, index] : bestInCell)
        chosen.push_back(index);
    // Beyond the grid's cells, the other inliers by quality, up to the pair's share.
    if (static_cast<int>(chosen.size()) < options.maxPointsPerPair) {
        std::vector<std::size_t> rest;
        const std::set<std::size_t> taken(chosen.begin(), chosen.end());
        for (std::size_t i = 0; i < matches.size(); ++i) {
            if (inlier[i] && !taken.count(i))
                rest.push_back(i);
        }
        std::sort(rest.begin(), rest.end(), [&](std::size_t x, std::size_t y) {
            return matches[x].distance < matches[y].distance;
        });
        const auto room = static_cast<std::size_t>(options.maxPointsPerPair) - chosen.size();
        chosen.insert(chosen.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(std::min(room, rest.size())));
    } else if (static_cast<int>(chosen.size()) > options.maxPointsPerPair) {
        chosen.resize(static_cast<std::size_t>(options.maxPointsPerPair));
    }
    // Pixel centres lie at whole coordinates in the copy and in the photo.
    for (const std::size_t i : chosen) {
        pair.points.push_back({(from[i].x + 0.5) * a.scaleX - 0.5, (from[i].y + 0.5) * a.scaleY - 0.5,
                               (to[i].x + 0.5) * b.scaleX - 0.5, (to[i].y + 0.5) * b.scaleY - 0.5});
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
    const auto matcher = Matcher(options);
    std::vector<std::vector<cv::DMatch>> nearest;
    matcher->knnMatch(voters, voters, nearest, 8);
    std::vector<std::map<int, int>> votes(static_cast<std::size_t>(count));
    for (const auto& candidates : nearest) {
        for (const auto& match : candidates) {
            const int from = owner[static_cast<std::size_t>(match.queryIdx)];
            const int to = owner[static_cast<std::size_t>(match.trainIdx)];
            if (from != to) {
                ++votes[static_cast<std::size_t>(from)][to];
                break;
            }
        }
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
    std::vector<cv::Size> sizes(paths.size());
    std::vector<PhotoStatus> read(paths.size(), PhotoStatus::kRead);

    PhotoReadOptions reading;
    reading.targetPixels = options.featurePixels;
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
        sizes[i] = cv::Size(photo.image.width, photo.image.height);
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
                       features[static_cast<std::size_t>(second)], sizes[static_cast<std::size_t>(first)], options);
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
