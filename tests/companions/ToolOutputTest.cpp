/*
 * Checks the functions that turn the text of Hugin's tools into facts, using fixed samples and no
 * files or processes. ParseProject and ParseCheckReport read a project and a checkpto report.
 * FirstSeparatedPair and WeakestNeighbours then work on the kind of groups and control points
 * those two return, to choose which neighbouring photos to name. ImageUnlikeTheFirst finds a photo
 * in nona's error text. Photos are numbered from 0 in the order of the project's i lines.
 */
#include "companions/quiltwise/ToolOutput.h"

#include <gtest/gtest.h>

namespace {

using quiltwise::ParseCheckReport;
using quiltwise::ParseProject;

// A project as pano_modify leaves it (shortened i lines), with a crop and three control points.
constexpr const char* kProject
    = "# hugin project file\n"
      "#hugin_ptoversion 2\n"
      "p f1 w3319 h982 v141  k0 E0.04 R0 S15,3315,120,859 n\"TIFF_m c:LZW r:CROP\"\n"
      "m i0\n"
      "\n"
      "#-hugin  cropFactor=1\n"
      "i w1200 h900 f0 v47.8 Eev0 r0.6 p1.5 y-46.0 Vm5 n\"/photos/a b.jpg\"\n"
      "i w1200 h900 f0 v=0 Eev0.2 r-0.3 p-0.4 y-14.9 Vm5 n\"/photos/c.jpg\"\n"
      "i w1600 h1200 f0 v=0 r0 p0 y16 Vm5 n\"/photos/d.jpg\"\n"
      "c n0 N1 x820.9 y145.6 X66.4 Y74.7 t0\n"
      "c n2 N1 x818.4 y474.5 X57.0 Y428.1 t0\n"
      "c n1 N2 x1.0 y2.0 X3.0 Y4.0 t0\n"
      "c n0 N7 x1.0 y2.0 X3.0 Y4.0 t0\n";

TEST(ProjectFacts, ReadsImagesPointsCanvasAndCrop)
{
    const auto facts = ParseProject(kProject);
    // The checks below dereference facts, so an empty result has to end the test here.
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->images, (std::vector<std::string>{"/photos/a b.jpg", "/photos/c.jpg", "/photos/d.jpg"}));
    // The point naming image 7, which the project lacks, is dropped; pairs come smaller first.
    EXPECT_EQ(facts->controlPoints, (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {1, 2}}));
    EXPECT_EQ(facts->width, 3319);
    EXPECT_EQ(facts->height, 982);
    // The S entry lists left, right, top, bottom: 3315 - 15 = 3300 and 859 - 120 = 739. Read as
    // left, top, right, bottom, it would give other sizes.
    EXPECT_EQ(facts->cropRight - facts->cropLeft, 3300);
    EXPECT_EQ(facts->cropBottom - facts->cropTop, 739);
    EXPECT_DOUBLE_EQ(facts->fieldOfView, 141);
    EXPECT_EQ(facts->projection, 1);
    // Two photos of 1200 by 900 have 1.08 megapixels each and the one of 1600 by 1200 has 1.92,
    // 4.08 in all.
    EXPECT_NEAR(facts->megapixels, 2 * 1.08 + 1.92, 1e-9);
    EXPECT_NEAR(facts->largestPhotoMegapixels, 1.92, 1e-9);
    // The diagonal is in pixels: the square root of 1600² + 1200² is 2000.
    EXPECT_NEAR(facts->largestPhotoDiagonal, 2000, 1e-9);
}

TEST(ProjectFacts, CropIsTheCanvasWithoutAnSEntry)
{
    // Without an S entry the right and bottom edges come from w and h. The line ends in a carriage
    // return and newline, which must not disturb the parsing.
    const auto facts = ParseProject("p f2 w8000 h4000 v360 n\"JPEG\"\r\n");
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->cropRight, 8000);
    EXPECT_EQ(facts->cropBottom, 4000);
    EXPECT_EQ(facts->projection, 2);
    EXPECT_TRUE(facts->images.empty());
}

TEST(ProjectFacts, NothingWithoutAPanoramaLine)
{
    // What a tool that failed halfway may leave: image lines, no p line.
    EXPECT_FALSE(ParseProject("i w1200 h900 n\"/a.jpg\"\n"));
    EXPECT_FALSE(ParseProject(""));
    // Starts with the letter p but is not a p line, so testing the first character alone would not
    // do.
    EXPECT_FALSE(ParseProject("pano\n"));
}

// What checkpto printed here for four overlapping photos after autooptimiser.
constexpr const char* kConnected
    = "\nOpened project opt.pto\n\nProject contains\n4 images\n1 lenses\n4 stacks\n"
      "70 control points\n\nControl points statistics\n\tMean error        : 0.44\n"
      "\tStandard deviation: 0.20\n\tMinimum           : 0.09\n"
      "\tMaximum           : 0.93\nAll images are connected.\n\n";
// And for three photos with gaps between them, after cpclean.
constexpr const char* kApart
    = "\nOpened project clean.pto\n\nProject contains\n3 images\n1 lenses\n3 stacks\n"
      "0 control points\n\nFound unconnected images!\nThere are 3 image groups.\n"
      "Image groups: \n[0], \n[1, 3], \n[2]\n";

TEST(CheckReport, ConnectedWithItsMeanError)
{
    const auto report = ParseCheckReport(kConnected);
    EXPECT_TRUE(report.connected);
    // Tells a missing value from a wrong one, and guards the dereference on the next line.
    ASSERT_TRUE(report.meanError);
    EXPECT_DOUBLE_EQ(*report.meanError, 0.44);
    EXPECT_TRUE(report.groups.empty());
}

TEST(CheckReport, UnconnectedWithItsGroups)
{
    const auto report = ParseCheckReport(kApart);
    EXPECT_FALSE(report.connected);
    // The report has no statistics, so the mean error must be empty and not 0, which would read as
    // a perfect match.
    EXPECT_FALSE(report.meanError);
    // Groups and numbers come back as printed. The 3 stays although the report counts only three
    // images, 0 to 2; leaving out such numbers is up to FirstSeparatedPair.
    EXPECT_EQ(report.groups, (std::vector<std::vector<int>>{{0}, {1, 3}, {2}}));
}

// One set of groups with the number of photos in the job. An empty pair means that no two
// neighbours are apart.
struct PairCase {
    const char* name;
    std::vector<std::vector<int>> groups;
    int count;
    std::optional<std::pair<int, int>> pair;
};

class SeparatedPair : public testing::TestWithParam<PairCase> { };

TEST_P(SeparatedPair, IsTheFirstNeighboursApart)
{
    // Only photos with consecutive numbers are compared. For the groups {0, 2} and {1}, 0 and 1
    // are already apart, so the answer is (0, 1), although 1 and 2 are apart as well.
    EXPECT_EQ(quiltwise::FirstSeparatedPair(GetParam().groups, GetParam().count), GetParam().pair);
}

INSTANTIATE_TEST_SUITE_P(Rows, SeparatedPair,
                         testing::Values(
                             // One group: nothing to name.
                             PairCase{"AllTogether", {{0, 1, 2}}, 3, std::nullopt},
                             // The last photo alone: the pair before it.
                             PairCase{"LastAlone", {{0, 1}, {2}}, 3, std::make_pair(1, 2)},
                             // Groups listed out of job order.
                             PairCase{"Interleaved", {{0, 2}, {1}}, 3, std::make_pair(0, 1)},
                             // A photo no group lists has no link at all.
                             PairCase{"Unlisted", {{0, 1}}, 3, std::make_pair(1, 2)},
                             // Numbers beyond the photos are ignored.
                             PairCase{"Stray", {{0, 1, 9}}, 2, std::nullopt}),
                         [](const testing::TestParamInfo<PairCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(WeakestNeighbours, IsThePairWithFewestPoints)
{
    // 0-1: three points, 1-2: one, 2-3: none but a point 0-3 that does not count for neighbours.
    const std::vector<std::pair<int, int>> points{{0, 1}, {0, 1}, {0, 1}, {1, 2}, {0, 3}};
    // With four photos the neighbours have 3, 1 and 0 points, so 2-3 is weakest. With three photos
    // that pair does not exist and 1-2 wins with its single point; the point 0-3 then names a
    // photo outside the job and must do no harm.
    EXPECT_EQ(quiltwise::WeakestNeighbours(points, 4), std::make_pair(2, 3));
    EXPECT_EQ(quiltwise::WeakestNeighbours(points, 3), std::make_pair(1, 2));
}

TEST(NonaRefusal, NamesThePhotoUnlikeTheFirst)
{
    const std::vector<std::string> images{"/p/a.jpg", "/p/b c.jpg", "/p/d.png"};
    struct Case {
        const char* comment;
        std::string output;
        // The position in images, or empty if the output names no photo that can be blamed.
        std::optional<std::size_t> photo;
    };
    // The path and the words after it must stand together on one line, and the path must be one of
    // the job's. The space in "/p/b c.jpg" shows that a path cannot be cut at the first blank.
    const Case cases[] = {
        {"grey among colour", "caught exception: image /p/b c.jpg has 1 channels, while /p/a.jpg uses: 3\n", 1},
        {"another bit depth",
         "Reading...\ncaught exception: image /p/d.png uses UINT16 valued pixel, while /p/a.jpg uses: UINT8\n", 2},
        {"any other failure", "caught exception: out of memory\n", std::nullopt},
        {"a refusal naming no photo of the job", "image /q/x.jpg has 1 channels, while /p/a.jpg uses: 3", std::nullopt},
        {"the name on another line", "image /p/d.png\n has 1 channels, while /p/a.jpg uses: 3", std::nullopt},
        {"the words alone", " channels, while ", std::nullopt},
    };
    for (const Case& row : cases)
        EXPECT_EQ(quiltwise::ImageUnlikeTheFirst(row.output, images), row.photo) << row.comment;
}

}  // namespace
