#pragma once

#include "res/DialogTemplates.h"

// What the picker's client area shows below its title strip: both panes split by a bar, the
// folder tree alone, or the file pane alone.
enum class ViewMode { Split, Folders, List };

// Where the panes go for one view. Rectangles are in client coordinates, right and bottom
// exclusive; a pane that is not shown has an empty rectangle.
struct PaneLayout {
    int splitPos = 0;  // the bar's upper line, kept between the title strip and the bottom
    handheld::PixelRect tree;
    handheld::PixelRect files;
    bool operator==(const PaneLayout&) const = default;
};

// The bar's two lines are 6 pixels apart and the file pane starts below the second.
inline constexpr int kSplitBarLineGap = 6;
inline constexpr int kFilesBelowSplit = kSplitBarLineGap + 1;

// The panes of a client area `width` × `height` whose title strip is `headerHeight` tall (the
// panes start one pixel below it) with the bar wanted at `splitPos`. In split view the tree runs
// from below the strip down to the bar and the file pane from 7 pixels below the bar's upper line
// down to the bottom; the bar stays where both keep a height of zero or more. A pane shown alone
// takes the whole area below the strip.
PaneLayout LayOutPanes(ViewMode mode, int width, int height, int headerHeight, int splitPos);
