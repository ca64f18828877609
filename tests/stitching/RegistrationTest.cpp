// Registration on the generated sample photos (a turning camera, 35 % overlap, and a set with
// gaps): which pairs overlap, where their control points lie, and photos stored sideways or as inks.
#include "stitching/Registration.h"

#include "tests/support/SamplePictures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using stitching::Registration;
using stitching::RegistrationStatus;

const std::string kSamples = VISTALOOM_TEST_SAMPLES;

// File names count from 1 while the graph counts from 0, so view-1.jpg is photo 0.
std::vector<std::string> Views(const std::string& folder, int count)
{
    std::vector<std::string> paths;
    for (int i = 1; i <= count; ++i)
        paths.push_back(folder + "/view-" + std::to_string(i) + ".jpg");
    return paths;
}

// Sorted, so that the tests compare which pairs were found and not the order in which they were
// found.
std::vector<std::pair<int, int>> PairsOf(const stitching::MatchGraph& graph)
{
    std::vector<std::pair<int, int>> pairs;
    for (const auto& pair : graph.Pairs())
        pairs.emplace_back(pair.first, pair.second);
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// Each point of a pair of neighbours as the camera turned right: on the right of the first photo,
// the left of the second, at about the same height (the tilt between views is small).
void ExpectNeighbours(const stitching::PhotoPair& pair, int width, int height)
{
    EXPECT_GE(pair.points.size(), 12u) << pair.first << "-" << pair.second;
    for (const auto& point : pair.points) {
        // The strip two neighbours share is narrower than half a photo, so in photos 800 wide x1
        // has to lie beyond 400 and x2 before it. A pair with its points swapped, or matched the
        // wrong way round, fails here.
        EXPECT_GT(point.x1, width / 2.0);
        EXPECT_LT(point.x2, width / 2.0);
        // A tenth of the height, 60 pixels in a photo 600 high, leaves room for the small tilt but
        // not for a stray match.
        EXPECT_LT(std::abs(point.y1 - point.y2), height / 10.0);
        EXPECT_GE(point.y1, 0);
        EXPECT_LT(point.y1, height);
    }
}

TEST(Registration, FindsTheNeighboursOfATurningCameraAndNoOthers)
{
    const Registration found = stitching::Register(Views(kSamples, 4), {});
    ASSERT_EQ(found.status, RegistrationStatus::kDone);
    ASSERT_EQ(found.photos.size(), 4u);
    EXPECT_EQ(found.photos[0].width, 800);
    EXPECT_GT(found.photos[0].exif.focalLength, 0);
    // Four photos make six possible pairs; 0-2, 0-3 and 1-3 show no common part of the scene and
    // must be absent.
    EXPECT_EQ(PairsOf(found.graph), (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 3}}));
    for (const auto& pair : found.graph.Pairs())
        ExpectNeighbours(pair, 800, 600);
}

// Turned by 52 degrees, a wide lens's neighbours map through a strong perspective term.
TEST(Registration, FindsTheNeighboursOfAWideLensTurnedFar)
{
    std::vector<std::string> paths;
    for (int i = 1; i <= 3; ++i)
        paths.push_back(kSamples + "/wide/wide-" + std::to_string(i) + ".jpg");
    const Registration found = stitching::Register(paths, {});
    ASSERT_EQ(found.status, RegistrationStatus::kDone);
    // The outer two views are turned 104 degrees apart, so 0-2 must not appear.
    EXPECT_EQ(PairsOf(found.graph), (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}}));
    for (const auto& pair : found.graph.Pairs())
        ExpectNeighbours(pair, 800, 600);
}

TEST(Registration, ManyPhotosAreMatchedWithTheirNeighboursNotEveryPair)
{
    stitching::RegistrationOptions options;
    // Four photos are more than 2, so this run goes by neighbours, one step along the list. The
    // pairs come out as with every pair tried, because only photos next to each other overlap.
    options.allPairsUpTo = 2;
    options.neighbours = 1;
    const Registration found = stitching::Register(Views(kSamples, 4), options);
    ASSERT_EQ(found.status, RegistrationStatus::kDone);
    EXPECT_EQ(PairsOf(found.graph), (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 3}}));
}

TEST(Registration, PhotosWithGapsStayApart)
{
    const Registration found = stitching::Register(Views(kSamples + "/gaps", 3), {});
    ASSERT_EQ(found.status, RegistrationStatus::kDone);
    EXPECT_TRUE(found.graph.Pairs().empty());
    // Finding no pairs still counts as done: each photo is left in a group of its own.
    EXPECT_EQ(found.graph.Groups(), (std::vector<std::vector<int>>{{0}, {1}, {2}}));
}

// The middle view as a camera that was held sideways stores it (Orientation 6), or as inks.
class OddlyStoredMiddle : public testing::Test {
protected:
    // Writes `bytes` as a file and returns the first three views with the middle one, index 1,
    // replaced by it. The file lies in the fixture's folder, so it is there for as long as the
    // test runs.
    std::vector<std::string> WithMiddle(const std::string& bytes)
    {
        auto paths = Views(kSamples, 3);
        paths[1] = (m_folder / "middle.jpg").string();
        testing_support::WriteFile(paths[1], bytes);
        return paths;
    }

    // The second view, the one WithMiddle replaces, decoded to upright RGB so that a test can
    // store the same scene in another way.
    static stitching::RgbImage Middle()
    {
        return stitching::ReadPhoto(Views(kSamples, 2)[1], {}).image;
    }

    testing_support::TempDir m_folder;
};

TEST_F(OddlyStoredMiddle, SidewaysPhotoIsMatchedUpright)
{
    const stitching::RgbImage upright = Middle();
    // Stored turned left, so that turning it right (Orientation 6) shows it upright.
    std::vector<std::uint8_t> stored(upright.pixels.size());
    // The stored picture is upright.height wide and upright.width high, and the pixel at (x, y)
    // goes to row width - 1 - x, column y. In a view of 800 x 600 the top left pixel lands in row
    // 799, column 0, the bottom left corner, which a clockwise quarter turn brings back to top
    // left.
    for (int y = 0; y < upright.height; ++y)
        for (int x = 0; x < upright.width; ++x)
            std::memcpy(&stored[(static_cast<std::size_t>(upright.width - 1 - x) * upright.height + y) * 3],
                        upright.Row(y) + static_cast<std::size_t>(x) * 3, 3);
    // Width and height are given swapped, since they describe the stored picture.
    const auto paths = WithMiddle(samples::EncodeJpeg(upright.height, upright.width, stored,
                                                           samples::JpegOptions{.orientation = 6}));
    const Registration found = stitching::Register(paths, {});
    ASSERT_EQ(found.status, RegistrationStatus::kDone);
    EXPECT_EQ(found.photos[1].width, 800);
    EXPECT_EQ(found.photos[1].height, 600);
    ASSERT_EQ(PairsOf(found.graph), (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}}));
    // The points must lie in the upright photo's coordinates; left in the stored ones they would
    // break the left and right halves checked here.
    for (const auto& pair : found.graph.Pairs())
        ExpectNeighbours(pair, 800, 600);
}

TEST_F(OddlyStoredMiddle, CmykPhotoIsMatched)
{
    const stitching::RgbImage upright = Middle();
    // The colours go from RGB to inks and back with some loss, yet the middle view must still pair
    // with both of its neighbours.
    const auto paths = WithMiddle(
        samples::EncodeJpeg(upright.width, upright.height, upright.pixels, {.colour = samples::JpegOptions::Colour::Cmyk, .quality = 95}));
    const Registration found = stitching::Register(paths, {});
    ASSERT_EQ(found.status, RegistrationStatus::kDone);
    EXPECT_EQ(PairsOf(found.graph), (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}}));
}

TEST_F(OddlyStoredMiddle, UnreadablePhotoIsNamed)
{
    const auto paths = WithMiddle("not a photo");
    const Registration found = stitching::Register(paths, {});
    EXPECT_EQ(found.status, RegistrationStatus::kUnreadable);
    // The index in the list of paths that was passed in, so the caller can tell which file failed.
    EXPECT_EQ(found.photo, 1);
}

// A view and the same view moved by a fraction of a pixel: every control point must say how far.
TEST_F(OddlyStoredMiddle, ControlPointsLieWithinATenthOfAPixel)
{
    constexpr double kShiftX = 150.4, kShiftY = -6.7;
    const stitching::RgbImage view = Middle();
    // shifted(x, y) = view(x + kShiftX, y + kShiftY), bilinear, edges repeated.
    std::vector<std::uint8_t> shifted(view.pixels.size());
    // Clamps both coordinates, so positions beyond the picture repeat its edge. The shift needs
    // this: at the right edge x + 150.4 lies far outside the view, and at the top y - 6.7 is
    // negative.
    const auto sample = [&](int x, int y, int channel) {
        return static_cast<double>(view.Row(std::clamp(y, 0, view.height - 1))[std::clamp(x, 0, view.width - 1) * 3 + channel]);
    };
    for (int y = 0; y < view.height; ++y) {
        for (int x = 0; x < view.width; ++x) {
            const double sx = x + kShiftX, sy = y + kShiftY;
            // Rounds down rather than toward zero, which matters for negative positions: -6.7
            // gives row -7 and a fraction of 0.3, while a plain cast would give -6 and a fraction
            // of -0.7.
            const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
            const double fx = sx - x0, fy = sy - y0;
            for (int c = 0; c < 3; ++c) {
                const double top = (1 - fx) * sample(x0, y0, c) + fx * sample(x0 + 1, y0, c);
                const double bottom = (1 - fx) * sample(x0, y0 + 1, c) + fx * sample(x0 + 1, y0 + 1, c);
                // A weighted mean of bytes stays within 0 to 255, so the rounded value fits the
                // cast.
                shifted[(static_cast<std::size_t>(y) * view.width + x) * 3 + c]
                    = static_cast<std::uint8_t>(std::lround((1 - fy) * top + fy * bottom));
            }
        }
    }
    const std::string first = (m_folder / "first.jpg").string();
    const std::string second = (m_folder / "second.jpg").string();
    // High quality keeps compression noise from moving the points by amounts like those measured
    // below.
    testing_support::WriteFile(first, samples::EncodeJpeg(view.width, view.height, view.pixels, {.quality = 98}));
    testing_support::WriteFile(second, samples::EncodeJpeg(view.width, view.height, shifted, {.quality = 98}));

    const Registration found = stitching::Register({first, second}, {});
    ASSERT_EQ(found.status, RegistrationStatus::kDone);
    ASSERT_EQ(found.graph.Pairs().size(), 1u);
    const auto& points = found.graph.Pairs()[0].points;
    // Enough points for the mean to say something, and never a division by zero.
    ASSERT_GE(points.size(), 20u);
    double sum = 0, worst = 0;
    for (const auto& point : points) {
        // What the view has at x1 appears in the shifted picture at x1 - kShiftX: a point at (400,
        // 300) belongs at (249.6, 306.7). The miss is the distance from there to the point found.
        const double miss = std::hypot(point.x2 - (point.x1 - kShiftX), point.y2 - (point.y1 - kShiftY));
        sum += miss;
        worst = std::max(worst, miss);
    }
    EXPECT_LT(sum / static_cast<double>(points.size()), 0.1);
    EXPECT_LT(worst, 0.3);
}

TEST(Registration, ARaisedStopFlagEndsIt)
{
    // The flag is up before the work starts, and the same views register fully without it, so the
    // status can only come from the flag.
    const std::atomic<bool> stop = true;
    stitching::RegistrationOptions options;
    options.stop = &stop;
    EXPECT_EQ(stitching::Register(Views(kSamples, 4), options).status, RegistrationStatus::kStopped);
}

}  // namespace
