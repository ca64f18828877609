/*
 * Checks how LayOutPanes divides a client area between tree and file pane in split, folder and
 * list views. One test compares exact layouts from a table; the other only bounds the result for
 * an area too short to hold its title strip.
 */
#include "picker/PaneLayout.h"

#include <gtest/gtest.h>

namespace {

using handheld::PixelRect;

TEST(PaneLayoutTest, PanesForEachViewAndSplitterPosition)
{
    // A client area of 480 × 600 below a 22-pixel title strip.
    const struct {
        ViewMode mode;
        int splitPos;
        // Rectangles read left, top, right, bottom. Panes start at 23, one below the strip, and
        // the list starts 7 below splitPos: 260 gives 267, and the lowest position is 600 - 7 =
        // 593.
        PaneLayout layout;
        const char* why;
    } cases[] = {
        {ViewMode::Split, 260, {260, {0, 23, 480, 260}, {0, 267, 480, 600}}, "the bar where it was put"},
        {ViewMode::Split, 300, {300, {0, 23, 480, 300}, {0, 307, 480, 600}}, "dragged 40 down"},
        {ViewMode::Split, -500, {23, {0, 23, 480, 23}, {0, 30, 480, 600}}, "above the strip: tree empty"},
        {ViewMode::Split, 5000, {593, {0, 23, 480, 593}, {0, 600, 480, 600}}, "below the bottom: list empty"},
        {ViewMode::Folders, 260, {260, {0, 23, 480, 600}, {}}, "tree alone"},
        {ViewMode::List, 260, {260, {}, {0, 23, 480, 600}}, "file pane alone"},
    };
    for (const auto& c : cases) {
        const PaneLayout layout = LayOutPanes(c.mode, 480, 600, 22, c.splitPos);
        EXPECT_EQ(layout.splitPos, c.layout.splitPos) << c.why;
        EXPECT_EQ(layout.tree, c.layout.tree) << c.why;
        EXPECT_EQ(layout.files, c.layout.files) << c.why;
    }
}

TEST(PaneLayoutTest, AreaSmallerThanTheStripGivesEmptyPanes)
{
    for (ViewMode mode : {ViewMode::Split, ViewMode::Folders, ViewMode::List}) {
        const PaneLayout layout = LayOutPanes(mode, 100, 10, 22, 260);
        EXPECT_EQ(layout.splitPos, 23);
        EXPECT_GE(layout.tree.Height(), 0);
        EXPECT_GE(layout.files.Height(), 0);
        EXPECT_LE(layout.tree.Height() + layout.files.Height(), 7);
    }
}

}  // namespace
