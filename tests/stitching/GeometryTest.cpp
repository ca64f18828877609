/*
 * Checks where a panorama point lands in a photo, in two stages. PhotoGeometry::ToPhoto is first
 * compared with the pano_trafo program, then serves as the exact answer for the dense map that
 * CoveredBox, PhotoPoints and InsidePhoto produce. Both stages run over the same table of project
 * lines, one row for each projection, which Read turns into a project. Distances are in photo
 * pixels, and the worst one decides.
 */
#include "stitching/Geometry.h"
#include "stitching/PhotoMap.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

namespace {

using stitching::PanoramaProjection;

// Where this program is missing, the comparison is skipped and not failed.
constexpr const char* kPanoTrafo = "/usr/bin/pano_trafo";

struct Pair {
    const char* name;
    const char* panorama;  // a p line
    const char* photo;  // an i line
};

// Every panorama projection, with a photo turned all three ways, distorted, shifted and sheared.
const Pair kPairs[] = {
    {"Rectilinear", "p f0 w2400 h1500 v100 E0 R0 n\"TIFF_m\"",
     "i w1200 h800 f0 v60 r4 p-7 y12 a0.004 b-0.012 c0.02 d6.5 e-3 g0.8 t-0.4 Eev0 n\"x.jpg\""},
    {"Cylindrical", "p f1 w3000 h1200 v150 E0 R0 n\"TIFF_m\"",
     "i w1000 h1500 f0 v45 r-3 p11 y-25 a0 b-0.03 c0.01 d-4 e2 g0 t0.3 Eev0 n\"x.jpg\""},
    {"Equirectangular", "p f2 w3600 h1800 v360 E0 R0 n\"TIFF_m\"",
     "i w1600 h1200 f0 v70 r9 p-32 y140 a0.01 b0 c-0.02 d0 e5 g-0.5 t0 Eev0 n\"x.jpg\""},
};

// The text holds a single i line, which is why the tests use photos[0] throughout.
stitching::Project Read(const Pair& pair)
{
    const auto reading = stitching::ReadProject(std::string(pair.panorama) + "\n" + pair.photo + "\n");
    EXPECT_TRUE(reading.project) << reading.error;
    return *reading.project;
}

// Panorama points that the photo sees, spread over it.
std::vector<stitching::PixelPoint> PointsSeen(const stitching::Project& project)
{
    const stitching::PhotoGeometry geometry(project.panorama, project.photos[0]);
    std::vector<stitching::PixelPoint> points;
    const auto& panorama = project.panorama;
    for (int j = 0; j <= 40; ++j) {
        for (int i = 0; i <= 40; ++i) {
            // A grid of 41 by 41 points, moved off whole pixels: at width 2400 the second column
            // is 60 - 0.37 = 59.63.
            const double x = panorama.width * i / 40.0 - 0.37, y = panorama.height * j / 40.0 + 0.21;
            const auto photo = geometry.ToPhoto(x, y);
            if (photo && photo->x > 0 && photo->y > 0 && photo->x < project.photos[0].width
                && photo->y < project.photos[0].height)
                points.push_back({x, y});
        }
    }
    return points;
}

TEST(PhotoGeometry, AgreesWithPanoTrafoForEveryProjection)
{
    if (!std::filesystem::exists(kPanoTrafo))
        GTEST_SKIP() << "pano_trafo (hugin-tools) is not installed: nothing to compare with";
    for (const Pair& pair : kPairs) {
        SCOPED_TRACE(pair.name);
        const auto project = Read(pair);
        const auto points = PointsSeen(project);
        // With no points the loop below would leave the worst distance at 0 and prove nothing.
        ASSERT_GT(points.size(), 50u);
        testing_support::TempDir folder;
        testing_support::WriteFile(folder / "p.pto", std::string(pair.panorama) + "\n" + pair.photo + "\n");
        std::ostringstream input;
        // Seventeen significant digits carry a double through text unchanged, so both sides start
        // from the same point.
        input.precision(17);
        for (const auto& point : points)
            input << point.x << ' ' << point.y << '\n';
        testing_support::WriteFile(folder / "in.txt", input.str());
        // With -r the program maps from the panorama to the photo, the direction of ToPhoto; the 0
        // picks the first photo.
        const std::string command = std::string(kPanoTrafo) + " -r '" + (folder / "p.pto").string() + "' 0 < '"
            + (folder / "in.txt").string() + "' > '" + (folder / "out.txt").string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::istringstream output(*testing_support::ReadFile(folder / "out.txt"));
        const stitching::PhotoGeometry geometry(project.panorama, project.photos[0]);
        double worst = 0;
        for (const auto& point : points) {
            double x = 0, y = 0;
            // Answers come in the order of the input, one pair for each point; output that ends
            // early fails here.
            ASSERT_TRUE(output >> x >> y);
            const auto ours = geometry.ToPhoto(point.x, point.y);
            ASSERT_TRUE(ours);
            worst = std::max(worst, std::hypot(ours->x - x, ours->y - y));
        }
        EXPECT_LT(worst, 0.01);
    }
}

TEST(PhotoGeometry, SeesNothingBehindTheCamera)
{
    const auto project = Read(kPairs[2]);
    const stitching::PhotoGeometry geometry(project.panorama, project.photos[0]);
    // Yaw 140: straight behind is yaw -40, at x = 1799.5 - 400.
    EXPECT_FALSE(geometry.ToPhoto(1399.5, 899.5));
    // The canvas has 3600 pixels for 360 degrees, ten a degree. Yaw 140 is 1400 right of the
    // middle and pitch -32 is 320 below it, so this point falls near the photo's centre.
    EXPECT_TRUE(geometry.ToPhoto(1799.5 + 1400, 899.5 + 320));
}

TEST(PhotoPoints, StayWithinTheToleranceOfTheExactPoints)
{
    for (const Pair& pair : kPairs) {
        SCOPED_TRACE(pair.name);
        const auto project = Read(pair);
        const stitching::PhotoGeometry geometry(project.panorama, project.photos[0]);
        const stitching::PointMapping mapping = [&](double x, double y) { return geometry.ToPhoto(x, y); };
        const stitching::PixelRect whole{0, 0, project.panorama.width, project.panorama.height};
        const auto box = stitching::CoveredBox(mapping, project.photos[0].width, project.photos[0].height, whole);
        ASSERT_TRUE(box);
        const cv::Mat points = stitching::PhotoPoints(mapping, *box);
        const cv::Mat inside = stitching::InsidePhoto(points, project.photos[0].width, project.photos[0].height);
        double worst = 0;
        int outsideTheBox = 0;
        // Every third row and column is enough of a sample, one pixel in nine.
        for (int y = 0; y < project.panorama.height; y += 3) {
            for (int x = 0; x < project.panorama.width; x += 3) {
                const auto exact = geometry.ToPhoto(x, y);
                // Seen means between the centres of the outermost pixels, so for a photo 1200 wide
                // x runs from 0 to 1199, both included.
                const bool seen = exact && exact->x >= 0 && exact->y >= 0 && exact->x <= project.photos[0].width - 1
                    && exact->y <= project.photos[0].height - 1;
                // The right and bottom edges are not part of the box.
                const bool inBox = x >= box->left && x < box->right && y >= box->top && y < box->bottom;
                if (!inBox) {
                    // Adds one for a pixel that the photo covers but the box misses; such a pixel
                    // would be lost from the map, so the count must end at 0.
                    outsideTheBox += seen;
                    continue;
                }
                if (!seen)
                    continue;
                // The map starts at the box's corner and not the canvas's, so canvas coordinates
                // are shifted by left and top, and at() takes the row first.
                const auto& point = points.at<cv::Vec2f>(y - box->top, x - box->left);
                worst = std::max(worst, std::hypot(point[0] - exact->x, point[1] - exact->y));
                EXPECT_EQ(inside.at<std::uint8_t>(y - box->top, x - box->left), 255);
            }
        }
        EXPECT_EQ(outsideTheBox, 0);
        EXPECT_LT(worst, 0.05);
        // The box is the photo's, not the canvas.
        EXPECT_LT(static_cast<double>(box->Width()) * box->Height(),
                  0.8 * project.panorama.width * project.panorama.height);
    }
}

}  // namespace
