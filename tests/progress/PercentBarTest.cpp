/*
 * Checks the progress bar in two layers, first the plain arithmetic and then the pixels of a real
 * widget. BarExtent turns a range, a position and a width into a filled extent in pixels, or into
 * nothing when the position lies outside (lower, upper]. PlanGradient cuts a width into colour
 * bands up to such an extent and says where the unfilled remainder starts. The paint fixture
 * resizes one CPercentBar, sets its position and grabs it, so the planned bands can be compared
 * with what is drawn.
 */
#include "progress/CPercentBar.h"
#include "progress/GradientBands.h"

#include <QImage>
#include <QPalette>

#include <gtest/gtest.h>

#include <climits>
#include <optional>

namespace {

constexpr progress::Rgb kRed{255, 0, 0};
constexpr progress::Rgb kBlue{0, 0, 255};

struct ExtentCase {
    const char* name;
    int lower, upper, position, width;
    // Empty when the position is outside the range, which is not the same as an extent of 0: a
    // position equal to lower gives nothing, while the zero-width row gives 0.
    std::optional<int> extent;
};

class BarExtentTest : public testing::TestWithParam<ExtentCase> {};

TEST_P(BarExtentTest, FollowsTheFloatArithmetic)
{
    const ExtentCase& row = GetParam();
    EXPECT_EQ(progress::BarExtent(row.lower, row.upper, row.position, row.width), row.extent);
}

// The extent is position / upper in float, times the width, cut towards zero: 1 of 100 over 255
// pixels is 2.55 and gives 2, 50 of 100 over 465 is 232.5 and gives 232. A negative result too
// large for an int becomes INT_MIN, and infinity times a zero width, which is NaN, becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, BarExtentTest,
    testing::Values(
        ExtentCase{"AtLowerIsOutside", 0, 100, 0, 255, std::nullopt},
        ExtentCase{"BelowLower", 0, 100, -1, 255, std::nullopt},
        ExtentCase{"AboveUpper", 0, 100, 101, 255, std::nullopt},
        ExtentCase{"OnePercentTruncates", 0, 100, 1, 255, 2},
        ExtentCase{"Half", 0, 100, 50, 465, 232},
        ExtentCase{"Full", 0, 100, 100, 465, 465},
        // The lower bound only decides whether the bar is filled, not how far.
        ExtentCase{"LowerTakesNoPart", 40, 100, 50, 200, 100},
        // In float 7/10 rounds up to 0.7000000477, so 90 × it reaches 63; in double it stays 62.99.
        ExtentCase{"SinglePrecision", 0, 10, 7, 90, 63},
        // A negative position over an upper bound of 0 divides by zero; the result saturates.
        ExtentCase{"DivisionByZeroSaturates", -10, 0, -5, 100, INT_MIN},
        ExtentCase{"ZeroWidthTimesInfinityIsZero", -10, 0, -5, 0, 0},
        ExtentCase{"HugeQuotientSaturates", INT_MIN, 1, -2000000000, 480, INT_MIN},
        ExtentCase{"NegativeFractionBelowZero", -100, 100, -50, 200, -100}),
    [](const testing::TestParamInfo<ExtentCase>& info) { return std::string(info.param.name); });

TEST(PlanGradientTest, FullBarOf255PixelsHasOnePixelPerBand)
{
    const progress::GradientPlan plan = progress::PlanGradient(kRed, kBlue, 255, 255);
    // A wrong count ends the test here, because the loop below indexes up to bands[254].
    ASSERT_EQ(plan.bands.size(), 255u);
    for (int i = 0; i < 255; ++i) {
        const progress::Band& band = plan.bands[static_cast<std::size_t>(i)];
        EXPECT_EQ(band.left, i);
        EXPECT_EQ(band.right, i + 1);
        const auto blue = static_cast<std::uint8_t>(i);
        // Red falls by one as blue rises by one, so band 0 is pure red and band 254 is (1, 0,
        // 254); the end colour itself is not reached.
        EXPECT_EQ(band.colour, (progress::Rgb{static_cast<std::uint8_t>(255 - blue), 0, blue}));
    }
    EXPECT_FALSE(plan.remainderLeft);
}

// Over 255 pixels the bands end at 1, 2, 3 and so on. Over 510 they end at 2, 4 and 6, so an
// extent of 4 still takes the third band.
TEST(PlanGradientTest, StopsAtTheFirstBandPastTheExtent)
{
    // Band 2 ends at 3, past the extent 2: drawn, then the remainder from 3.
    const progress::GradientPlan plan = progress::PlanGradient(kRed, kBlue, 255, 2);
    ASSERT_EQ(plan.bands.size(), 3u);
    EXPECT_EQ(plan.bands.back().right, 3);
    EXPECT_EQ(plan.remainderLeft, 3);

    // A band ending exactly at the extent does not stop the loop.
    EXPECT_EQ(progress::PlanGradient(kRed, kBlue, 510, 4).bands.size(), 3u);
    // Even an extent of 0 or below draws the first band.
    const progress::GradientPlan none = progress::PlanGradient(kRed, kBlue, 255, -100);
    ASSERT_EQ(none.bands.size(), 1u);
    EXPECT_EQ(none.remainderLeft, 1);
}

TEST(PlanGradientTest, NarrowBarsHaveEmptyBandsAndTruncatedEdgesCanLeaveTheLastColumn)
{
    const progress::GradientPlan narrow = progress::PlanGradient(kRed, kBlue, 100, 100);
    ASSERT_EQ(narrow.bands.size(), 255u);
    // 100 pixels over 255 bands is about 0.39 pixels a band, so both edges of the first band
    // truncate to 0.
    EXPECT_EQ(narrow.bands[0].left, narrow.bands[0].right);
    EXPECT_EQ(narrow.bands.back().right, 100);

    const progress::GradientPlan wide = progress::PlanGradient(kRed, kBlue, 1023, 1023);
    ASSERT_EQ(wide.bands.size(), 255u);
    // The last edge is computed just short of 1023 and truncates to 1022. That is not past the
    // extent, so no remainder is reported and column 1022 belongs to no band.
    EXPECT_EQ(wide.bands.back().right, 1022);
    EXPECT_FALSE(wide.remainderLeft);
}

// Equal colours leave no step to draw, so the plan is empty and names no remainder either,
// although the extent of 100 is short of the width.
TEST(PlanGradientTest, EqualColoursGiveNoBands)
{
    const progress::GradientPlan plan = progress::PlanGradient(kRed, kRed, 255, 100);
    EXPECT_TRUE(plan.bands.empty());
    EXPECT_FALSE(plan.remainderLeft);
}

// Paints a real bar and reads its pixels back.
class PercentBarPaintTest : public testing::Test {
protected:
    QImage Paint(int width, int position)
    {
        m_bar.resize(width, 6);
        m_bar.SetPos(position);
        return m_bar.grab().toImage();
    }
    static QRgb Rgb(int red, int green, int blue) { return qRgb(red, green, blue); }
    QRgb ButtonFace() const { return m_bar.palette().color(QPalette::Button).rgb(); }

    CPercentBar m_bar;
};

TEST_F(PercentBarPaintTest, FullBarOf255PixelsRunsFromRedToBlue)
{
    const QImage image = Paint(255, 100);
    ASSERT_EQ(image.width(), 255);
    for (int x = 0; x < 255; ++x) {
        // The first and last of the six rows, so the gradient has to span the full height.
        for (int y : {0, 5})
            ASSERT_EQ(image.pixel(x, y), Rgb(255 - x, 0, x)) << "x=" << x << " y=" << y;
    }
}

TEST_F(PercentBarPaintTest, PositionsOutsideTheRangeShowOnlyTheButtonFace)
{
    for (const int position : {0, -1, 101, INT_MIN, INT_MAX}) {
        const QImage image = Paint(255, position);
        for (int x : {0, 1, 128, 254})
            EXPECT_EQ(image.pixel(x, 3), ButtonFace()) << "position " << position << " x=" << x;
    }
}

TEST_F(PercentBarPaintTest, OnePercentDrawsUpToTheFirstBandPastTheExtent)
{
    // 1 of 100 over 255 pixels gives an extent of 2, so bands 0 to 2 are drawn and the button face
    // starts at column 3.
    const QImage image = Paint(255, 1);
    EXPECT_EQ(image.pixel(0, 2), Rgb(255, 0, 0));
    EXPECT_EQ(image.pixel(2, 2), Rgb(253, 0, 2));
    for (int x : {3, 4, 200, 254})
        EXPECT_EQ(image.pixel(x, 2), ButtonFace()) << "x=" << x;
}

TEST_F(PercentBarPaintTest, ColumnLeftByTruncatedBandEdgesShowsTheSurfaceWhite)
{
    const QImage image = Paint(1023, 100);
    EXPECT_EQ(image.pixel(1022, 3), Rgb(255, 255, 255));
    EXPECT_EQ(image.pixel(1021, 3), Rgb(1, 0, 254));
    EXPECT_EQ(image.pixel(0, 3), Rgb(255, 0, 0));
}

TEST_F(PercentBarPaintTest, SetRangeMovesThePositionToTheLowerBoundAndRepaintsWithoutErasing)
{
    // With this attribute Qt does not clear the widget before a paint event, so the bar's own
    // painting has to cover its whole area.
    EXPECT_TRUE(m_bar.testAttribute(Qt::WA_OpaquePaintEvent));
    // A position from the old range must not survive the new one: 70 would lie outside 10 to 20.
    m_bar.SetPos(70);
    m_bar.SetRange(10, 20);
    int lower = 0, upper = 0;
    m_bar.GetRange(lower, upper);
    EXPECT_EQ(lower, 10);
    EXPECT_EQ(upper, 20);
    EXPECT_EQ(m_bar.GetPos(), 10);
    // 10 is the lower bound itself: outside (lower, upper], so no gradient.
    EXPECT_EQ(Paint(255, 10).pixel(0, 0), ButtonFace());
    // 20 of 20 fills the bar.
    EXPECT_EQ(Paint(255, 20).pixel(254, 0), Rgb(1, 0, 254));
}

}  // namespace
