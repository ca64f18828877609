/*
 * Checks the conversion of dialog units and font points to pixels against worked numbers, and the
 * lookup of dialog templates by id, which gives null for an unknown one.
 */
#include "res/DialogTemplates.h"

#include <gtest/gtest.h>

using handheld::PixelRect;

namespace {

TEST(DialogTemplates, UnitsBecomePixelsWithHalvesRoundedAway)
{
    // Input is position and size, expected is left, top, right, bottom. One unit is 2.75 pixels
    // across and 3.25 down, and the far edge is scaled as a sum: (33 + 91) * 2.75 = 341.
    struct Case {
        int x, y, w, h;
        PixelRect expected;
    } const cases[] = {
        {33, 48, 91, 37, {91, 156, 341, 276}},    // "Select Image": 90.75 -> 91, 276.25 -> 276
        {33, 113, 91, 37, {91, 367, 341, 488}},   // "Close": bottom 487.5 rounds up
        {0, 105, 169, 17, {0, 341, 465, 397}},    // progress bar: 341.25, 396.5 -> 397
        {0, 0, 0, 0, {0, 0, 0, 0}},
        {-2, -1, 1, 1, {-6, -3, -3, 0}},          // -5.5 and -3.25 round away from zero
    };
    for (const Case& c : cases)
        EXPECT_EQ(handheld::DialogUnitsToPixels(c.x, c.y, c.w, c.h), c.expected) << c.x << "," << c.y;
}

TEST(DialogTemplates, FontPointsAt192Dpi)
{
    // Points times 192 / 72: 8 gives 21.33, rounded to 21, and 9 gives exactly 24.
    EXPECT_EQ(handheld::FontPixelHeight(8), 21);
    EXPECT_EQ(handheld::FontPixelHeight(9), 24);
}

TEST(DialogTemplates, KnownTemplatesAndTheirFirstItems)
{
    ASSERT_NE(res::FindDialogTemplate(res::IDD_MAIN_PORTRAIT), nullptr);
    EXPECT_EQ(res::FindDialogTemplate(res::IDD_MAIN_PORTRAIT)->items.front().text, "Select Image");
    EXPECT_EQ(res::FindDialogTemplate(res::IDD_MAIN_LANDSCAPE)->items.front().id, 200);
    EXPECT_EQ(res::FindDialogTemplate(res::IDD_PROCESS_INFO)->caption, "Processing,please waiting");
    EXPECT_EQ(res::FindDialogTemplate(999), nullptr);
}

}  // namespace
