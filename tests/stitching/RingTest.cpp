#include "stitching/Ring.h"

#include <gtest/gtest.h>

namespace {

struct RingCase {
    const char* name;
    std::vector<std::pair<double, double>> photos;  // yaw and field of view, degrees
    std::optional<double> cut;
};

class Rings : public testing::TestWithParam<RingCase> { };

TEST_P(Rings, AreCutOpenWhereOnePhotoSeesAlone)
{
    stitching::Project project;
    for (const auto& [yaw, field] : GetParam().photos) {
        stitching::PhotoParameters photo;
        photo.yaw = yaw;
        photo.fieldOfView = field;
        project.photos.push_back(photo);
    }
    const auto cut = stitching::RingCut(project);
    ASSERT_EQ(cut.has_value(), GetParam().cut.has_value());
    if (cut) {
        EXPECT_NEAR(*cut, *GetParam().cut, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Rings,
    testing::Values(
        // The photo at 0 sees 100 degrees alone, the others 80 and 60.
        RingCase{"FourAround", {{0, 100}, {100, 100}, {180, 100}, {-100, 100}}, 0.0},
        // The widest stretch one photo sees alone wins, where the photos' yaws wrap too; two
        // photos that meet without overlap are two stretches.
        RingCase{"WidestAlone", {{170, 120}, {-80, 100}, {10, 100}, {80, 60}}, 170.0},
        RingCase{"GapLeftOpen", {{0, 100}, {90, 100}, {180, 100}, {-90, 60}}, std::nullopt},
        RingCase{"AHalfCircle", {{-45, 100}, {45, 100}}, std::nullopt},
        // Seen twice or more everywhere: the longest stretch seen by the same two.
        RingCase{"SeenTwiceAround", {{0, 240}, {120, 240}, {240, 240}, {60, 40}, {200, 40}}, -60.0}),
    [](const testing::TestParamInfo<RingCase>& info) { return info.param.name; });

}  // namespace
