#pragma once

#include "stitching/MatchGraph.h"
#include "stitching/PhotoReader.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace stitching {

// Kinds of features OpenCV finds; the bench compares them. ORB's are found and matched several
// times faster than AKAZE's, and once each match is refined by correlation they are as exact.
enum class FeatureKind { kAkaze, kOrb };

struct RegistrationOptions {
    FeatureKind features = FeatureKind::kOrb;
    // Features are found on a copy of each photo scaled to about this many pixels.
    std::uint64_t featurePixels = 1'000'000;
    // The strongest features kept per photo.
    int maxFeatures = 2000;
    // Up to this many photos every pair is tried; beyond, each photo's neighbours in the job's
    // order and the photos a cheap vote of its strongest features names.
    int allPairsUpTo = 12;
    int neighbours = 2;
    int votedPartners = 3;
    // The most control points kept per pair, spread over its overlap.
    int maxPointsPerPair = 40;
    // Photos worked on at once.
    int threads = 2;
    const std::atomic<bool>* stop = nullptr;
    // How much of the work is done (0 to 1), told now and then from the calling thread.
    std::function<void(double done)> progress;
};

enum class RegistrationStatus {
    kDone,
    kUnreadable,  // `photo` could not be read
    kStopped,
};

struct Registration {
    RegistrationStatus status = RegistrationStatus::kDone;
    int photo = -1;  // the photo that could not be read
    std::vector<PhotoInfo> photos;  // each photo's upright size and EXIF, in the job's order
    MatchGraph graph{0};  // the pairs that overlap, control points in upright full-size pixels
};

// Finds which of `paths` overlap and where: features on a scaled copy of each photo, matched pair
// by pair with a ratio test, each pair verified by RANSAC on a homography and thinned to points
// spread over the overlap, each refined to a fraction of a pixel.
Registration Register(const std::vector<std::string>& paths, const RegistrationOptions& options);

}  // namespace stitching
