// The project we write in place of pto_gen's: fields of view from EXIF as Hugin reads them (pto_gen
// itself is the oracle where it is installed), lenses shared, control points as c lines.
#include "stitching/Project.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>

namespace {

using stitching::PhotoInfo;

PhotoInfo Camera(int width, int height, double focal, double focal35)
{
    PhotoInfo photo;
    photo.width = photo.storedWidth = width;
    photo.height = photo.storedHeight = height;
    photo.exif.focalLength = focal;
    photo.exif.focalLength35 = focal35;
    return photo;
}

struct FieldCase {
    const char* name;
    PhotoInfo photo;
    std::optional<double> degrees;
};

class FieldsOfView : public testing::TestWithParam<FieldCase> { };

TEST_P(FieldsOfView, FollowHugin)
{
    const auto got = stitching::FieldOfView(GetParam().photo);
    ASSERT_EQ(got.has_value(), GetParam().degrees.has_value());
    if (got) {
        EXPECT_NEAR(*got, *GetParam().degrees, 0.01);
    }
}

PhotoInfo Portrait(PhotoInfo photo)
{
    std::swap(photo.width, photo.height);
    photo.exif.orientation = 6;
    return photo;
}

PhotoInfo WithSensor(PhotoInfo photo, double pixelsPerMillimetre)
{
    photo.exif.focalPlaneXResolution = pixelsPerMillimetre;
    return photo;
}

INSTANTIATE_TEST_SUITE_P(Cases, FieldsOfView,
    testing::Values(
        // A full-frame 3:2 photo of 50 mm sees 36 mm of film across.
        FieldCase{"FullFrame", Camera(6000, 4000, 50, 50), 39.5978},
        FieldCase{"Phone", Camera(4000, 3000, 4.7, 26), 67.2987},
        FieldCase{"PhoneUpright", Portrait(Camera(4000, 3000, 4.7, 26)), 53.0595},
        // 6000 pixels at 250 a millimetre: a sensor of 24 x 16 mm, crop factor 1.5.
        FieldCase{"SensorFromResolution", WithSensor(Camera(6000, 4000, 35, 0), 250), 37.8493},
        FieldCase{"Only35mm", Camera(4000, 3000, 0, 28), 63.44},
        FieldCase{"NoFocalLength", Camera(4000, 3000, 0, 0), std::nullopt},
        FieldCase{"NoCropFactor", Camera(4000, 3000, 4.7, 0), std::nullopt},
        FieldCase{"Absurd", Camera(4000, 3000, 0.01, 0.05), std::nullopt}),
    [](const auto& info) { return info.param.name; });

// Without a focal length, one camera held either way keeps its focal length in pixels.
TEST(Project, DefaultFieldOfViewSpansTheLongerSide)
{
    EXPECT_DOUBLE_EQ(stitching::DefaultFieldOfView(4000, 3000), 50.0);
    EXPECT_DOUBLE_EQ(stitching::DefaultFieldOfView(1000, 1000), 50.0);
    EXPECT_NEAR(stitching::DefaultFieldOfView(3000, 4000), 38.55, 0.01);
}

TEST(Project, SharesLensesAndWritesControlPoints)
{
    stitching::MatchGraph graph(3);
    graph.Add({1, 0, {{10.5, 20, 30, 40.25}}});
    graph.Add({1, 2, {{1, 2, 3, 4}, {5, 6, 7, 8}}});
    const std::string text = stitching::ProjectText(
        {{"/a/one.jpg", 800, 600, 50}, {"/a/two.jpg", 800, 600, 50}, {"/b/three.jpg", 600, 800, 40}}, graph);
    EXPECT_NE(text.find("i w800 h600 f0 v50 Ra0 "), std::string::npos) << text;
    EXPECT_NE(text.find("i w800 h600 f0 v=0 Ra=0 "), std::string::npos) << text;
    EXPECT_NE(text.find("i w600 h800 f0 v40 Ra0 "), std::string::npos) << text;
    EXPECT_NE(text.find("n\"/b/three.jpg\"\n"), std::string::npos);
    EXPECT_NE(text.find("c n0 N1 x30 y40.25 X10.5 Y20 t0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("c n1 N2 x5 y6 X7 Y8 t0\n"), std::string::npos);
    EXPECT_NE(text.find("v y2\n"), std::string::npos);
    EXPECT_EQ(text.find("v y0\n"), std::string::npos);  // the first photo is the anchor
}

// pto_gen's own field of view for a photo is the oracle for ours.
TEST(Project, FieldOfViewIsPtoGens)
{
    const std::string ptoGen = "/usr/bin/pto_gen";
    if (access(ptoGen.c_str(), X_OK) != 0)
        GTEST_SKIP() << "pto_gen is not installed";
    testing_support::TempDir folder;
    const std::string photo = std::string(VISTALOOM_TEST_SAMPLES) + "/view-1.jpg";
    const std::string project = (folder / "oracle.pto").string();
    const std::string command = ptoGen + " -o '" + project + "' '" + photo + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream file(project);
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    std::smatch found;
    ASSERT_TRUE(std::regex_search(text, found, std::regex("\ni w800 h600 f0 v([0-9.]+) ")));
    const auto ours = stitching::FieldOfView(stitching::ReadPhoto(photo, {.headerOnly = true}).info);
    ASSERT_TRUE(ours);
    EXPECT_NEAR(*ours, std::stod(found[1]), 0.001);
}

}  // namespace
