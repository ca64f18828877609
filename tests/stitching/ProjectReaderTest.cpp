/*
 * Parses project text in the format Hugin's tools share and checks the resulting panorama, photos
 * and masks. One sample as the optimiser leaves it covers the fields and the links between photos,
 * a minimal one covers the defaults, and a table of bad texts covers refusals. A reading holds
 * either a project or an error message, so the tests assert the project before they look inside it
 * and print the error when it is absent.
 */
#include "stitching/ProjectReader.h"

#include <gtest/gtest.h>

namespace {

// What autooptimiser and pano_modify leave, trimmed: linked lens values, a crop, a mask.
constexpr const char* kOptimised = R"(# hugin project file
#hugin_ptoversion 2
p f2 w3300 h1000 v150 E10.5 R0 S10,3010,20,820 n"TIFF_m c:LZW r:CROP"
m i0

# image lines
#-hugin  cropFactor=1
i w1200 h900 f0 v50.5 Ra0.1 Rb-0.2 Rc0.3 Rd0 Re0 Eev10.25 Er1.02 Eb0.97 r0.5 p-1.25 y-30 TrX0 TrY0 TrZ0 Tpy0 Tpp0 j0 a0.001 b-0.002 c0.003 d1.5 e-2.5 g0 t0 Va1 Vb-0.1 Vc0.05 Vd0 Vx0 Vy0 Vm5 n"/photos/one two.jpg"
i w1200 h900 f0 v=0 Ra=0 Rb=0 Rc=0 Rd=0 Re=0 Eev11 Er1 Eb1 r0 p0 y30 TrX0 TrY0 TrZ0 Tpy0 Tpp0 j0 a=0 b=0 c=0 d=0 e=0 g=0 t=0 Va=0 Vb=0 Vc=0 Vd=0 Vx=0 Vy=0 Vm5 n"b.jpg"
k i1 t0 p"10 20 300 20 300 400"
v y1
c n0 N1 x1 y2 X3 Y4 t0
)";

TEST(ReadProject, TakesWhatTheOptimiserLeft)
{
    const auto reading = stitching::ReadProject(kOptimised);
    ASSERT_TRUE(reading.project) << reading.error;
    const auto& project = *reading.project;
    EXPECT_EQ(project.panorama.projection, stitching::PanoramaProjection::kEquirectangular);
    EXPECT_EQ(project.panorama.width, 3300);
    EXPECT_EQ(project.panorama.height, 1000);
    EXPECT_DOUBLE_EQ(project.panorama.fieldOfView, 150);
    EXPECT_DOUBLE_EQ(project.panorama.exposure, 10.5);
    // The S field lists left, right, top, bottom, not corner by corner: S10,3010,20,820 is an area
    // of 3000 x 800 pixels.
    EXPECT_EQ(project.panorama.crop.left, 10);
    EXPECT_EQ(project.panorama.crop.right, 3010);
    EXPECT_EQ(project.panorama.crop.top, 20);
    EXPECT_EQ(project.panorama.crop.bottom, 820);
    ASSERT_EQ(project.photos.size(), 2u);
    const auto& first = project.photos[0];
    EXPECT_EQ(first.path, "/photos/one two.jpg");
    // On the photo's line y is yaw, p is pitch and r is roll.
    EXPECT_DOUBLE_EQ(first.yaw, -30);
    EXPECT_DOUBLE_EQ(first.pitch, -1.25);
    EXPECT_DOUBLE_EQ(first.roll, 0.5);
    EXPECT_DOUBLE_EQ(first.d, 1.5);
    EXPECT_DOUBLE_EQ(first.e, -2.5);
    EXPECT_DOUBLE_EQ(first.redGain, 1.02);
    EXPECT_DOUBLE_EQ(first.response[2], 0.3);
    EXPECT_DOUBLE_EQ(first.vignetting[2], 0.05);
    // Linked values are the first photo's; the second's own stay its own.
    const auto& second = project.photos[1];
    EXPECT_DOUBLE_EQ(second.fieldOfView, 50.5);
    // The second line has c=0, a link to photo 0 and not the value zero, so the first photo's
    // 0.003 is expected. Its exposure and yaw are written without the equals sign and stay its
    // own.
    EXPECT_DOUBLE_EQ(second.c, 0.003);
    EXPECT_DOUBLE_EQ(second.d, 1.5);
    EXPECT_DOUBLE_EQ(second.vignetting[1], -0.1);
    EXPECT_DOUBLE_EQ(second.response[1], -0.2);
    EXPECT_DOUBLE_EQ(second.exposure, 11);
    EXPECT_DOUBLE_EQ(second.yaw, 30);
    ASSERT_EQ(project.masks.size(), 1u);
    EXPECT_EQ(project.masks[0].photo, 1);
    // The mask's type is t0, which leaves the area out rather than forcing it in.
    EXPECT_FALSE(project.masks[0].include);
    // Six numbers in the quoted list make three points of x and y.
    EXPECT_EQ(project.masks[0].points.size(), 3u);
}

TEST(ReadProject, AProjectWithoutCropRendersTheWholeCanvas)
{
    const auto reading = stitching::ReadProject("p f1 w800 h300 v90\ni w10 h10 f0 v40 n\"a\"\n");
    ASSERT_TRUE(reading.project) << reading.error;
    // With no S field the crop covers the canvas from edge to edge, 800 x 300.
    EXPECT_EQ(reading.project->panorama.crop.Width(), 800);
    EXPECT_EQ(reading.project->panorama.crop.Height(), 300);
    // Factors that the line leaves out default to 1, which changes nothing, where a zero would
    // turn the photo black.
    EXPECT_DOUBLE_EQ(reading.project->photos[0].redGain, 1);
    EXPECT_DOUBLE_EQ(reading.project->photos[0].vignetting[0], 1);
}

TEST(ReadProject, RefusesWhatItCannotDrawWithAReason)
{
    // The rows below are built around these two lines, with something missing, doubled, replaced
    // or added, so that each text has one reason to be refused.
    const std::string photo = "i w1200 h900 f0 v50 n\"a.jpg\"\n";
    const std::string panorama = "p f2 w3000 h1000 v150\n";
    struct Case {
        const char* comment;
        std::string text;
    };
    // Several rows sit right at a limit: a crop ending at 3001 on a canvas 3000 wide, a
    // rectilinear view of 180 degrees, whose width would be infinite, and a mask of two points,
    // which encloses no area. In the row of linked photos, photo 0 points to photo 1 and that one
    // back to 0, so neither has a value. The number 1e999 is too large for a double.
    const Case cases[] = {
        {"empty", ""},
        {"no p line", photo},
        {"no photo", panorama},
        {"two p lines", panorama + panorama + photo},
        {"fisheye panorama", "p f3 w3000 h1000 v150\n" + photo},
        {"rectilinear of 180 degrees", "p f0 w3000 h1000 v180\n" + photo},
        {"canvas of no pixels", "p f2 w0 h1000 v150\n" + photo},
        {"canvas of a million columns", "p f2 w1000000 h1000 v150\n" + photo},
        {"crop beyond the canvas", "p f2 w3000 h1000 v150 S0,3001,0,1000\n" + photo},
        {"crop turned inside out", "p f2 w3000 h1000 v150 S100,50,0,1000\n" + photo},
        {"crop of three numbers", "p f2 w3000 h1000 v150 S1,2,3\n" + photo},
        {"fisheye photo", panorama + "i w1200 h900 f3 v150 n\"a.jpg\"\n"},
        {"photo without field of view", panorama + "i w1200 h900 f0 n\"a.jpg\"\n"},
        {"photo of 180 degrees", panorama + "i w1200 h900 f0 v180 n\"a.jpg\"\n"},
        {"link to a later photo's link", panorama + "i w1 h1 f0 v=1 n\"a\"\ni w1 h1 f0 v=0 n\"b\"\n"},
        {"link to no photo", panorama + "i w1 h1 f0 v=7 n\"a\"\n"},
        {"size not whole", panorama + "i w10.5 h9 f0 v50 n\"a\"\n"},
        {"not a number", panorama + "i w1200 h900 f0 v50 y1e999 n\"a\"\n"},
        {"moved camera", panorama + "i w1200 h900 f0 v50 TrX0.5 n\"a\"\n"},
        {"unclosed quote", panorama + "i w1200 h900 f0 v50 n\"a.jpg\n"},
        {"mask of no photo", panorama + photo + "k i3 t0 p\"1 1 5 1 5 5\"\n"},
        {"mask of two points", panorama + photo + "k i0 t0 p\"1 1 5 1\"\n"},
        {"mask of an odd count", panorama + photo + "k i0 t0 p\"1 1 5 1 5 5 7\"\n"},
        {"mask of a stack", panorama + photo + "k i0 t2 p\"1 1 5 1 5 5\"\n"},
    };
    for (const Case& row : cases) {
        const auto reading = stitching::ReadProject(row.text);
        EXPECT_FALSE(reading.project) << row.comment;
        // A refusal without a message counts as a failure too, since the caller would have nothing
        // to show.
        EXPECT_FALSE(reading.error.empty()) << row.comment;
    }
}

}  // namespace
