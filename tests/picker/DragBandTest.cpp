/*
 * Checks the two steps from a pen drag to a choice of rows: the band that opens at the pen's start
 * and stretches downwards, and the range of rows such a band meets. The band is driven in pen
 * order, down, moves, up, while the ranges are worked out from plain numbers without a list
 * control.
 */
#include "picker/DragBand.h"

#include <gtest/gtest.h>

namespace {

TEST(DragBandTest, OpensStretchesAndStaysEmptyOnceAtOrAboveTheStart)
{
    DragBand band;
    EXPECT_TRUE(band.IsEmpty());
    EXPECT_FALSE(band.PenMove(50, 100));  // no pen down: nothing

    band.PenDown(40, 0, 100);
    // One pixel high from the start, so a tap without a move already meets a row.
    EXPECT_EQ(band.Rect(), (handheld::PixelRect {0, 40, 101, 41}));
    EXPECT_FALSE(band.IsEmpty());

    EXPECT_TRUE(band.PenMove(90, 100));
    EXPECT_EQ(band.Rect(), (handheld::PixelRect {0, 40, 100, 90}));
    EXPECT_TRUE(band.PenMove(41, 100));  // back up, still below the start
    EXPECT_FALSE(band.IsEmpty());

    EXPECT_TRUE(band.PenMove(40, 100));  // at the start: the band empties ...
    EXPECT_TRUE(band.IsEmpty());
    EXPECT_FALSE(band.PenMove(80, 100));  // ... and further moves do nothing
    EXPECT_TRUE(band.IsEmpty());

    // Only a new PenDown brings an emptied band back to life.
    band.PenUp();
    band.PenDown(10, 0, 100);
    EXPECT_TRUE(band.PenMove(5, 100));  // above the start
    EXPECT_TRUE(band.IsEmpty());
}

TEST(RowsInBandTest, Ranges)
{
    // Ten rows of 20 pixels from y 0, 0 to 300 wide, unless a case says otherwise.
    const struct {
        handheld::PixelRect band;
        int firstRowTop;
        // First row and the one past the last: with 20-pixel rows, a band from 25 to 85 starts in
        // row 1 and ends in row 4, giving {1, 5}.
        RowRange rows;
        const char* why;
    } cases[] = {
        {{0, 25, 101, 26}, 0, {1, 2}, "a fresh band meets the tapped row"},
        {{0, 25, 100, 85}, 0, {1, 5}, "rows 2 to 5"},
        {{0, 25, 100, 60}, 0, {1, 3}, "back to row 3"},
        {{0, 25, 100, 40}, 0, {1, 2}, "bottom on a row's top edge does not meet it"},
        {{0, 25, 100, 25}, 0, {}, "empty band"},
        {{0, 25, 100, 10}, 0, {}, "upside-down band"},
        {{0, 25, 100, 1000}, 0, {1, 10}, "below the last row"},
        {{0, -50, 100, 5}, 0, {0, 1}, "above the first row"},
        {{0, 25, 100, 85}, -30, {2, 6}, "scrolled down by 30"},
        {{0, 25, 100, 85}, 200, {}, "rows start below the band"},
        {{400, 25, 500, 85}, 0, {}, "band right of the rows"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RowsInBand(c.band, c.firstRowTop, 20, 10, 0, 300), c.rows) << c.why;

    EXPECT_EQ(RowsInBand({0, 0, 100, 100}, 0, 20, 0, 0, 300), RowRange {}) << "no rows";
    EXPECT_EQ(RowsInBand({0, 0, 100, 100}, 0, 0, 10, 0, 300), RowRange {}) << "rows without height";
    // The distance from the first row's top to the band's bottom is 4294967294 here, more than a
    // 32-bit int holds.
    EXPECT_EQ(RowsInBand({0, -2147483647, 100, 2147483647}, -2147483647, 20, 10, 0, 300), (RowRange {0, 10}))
        << "extreme coordinates";
}

}  // namespace
