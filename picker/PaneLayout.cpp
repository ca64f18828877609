/*
 * Divides the client area between the folder tree and the file pane, limiting the bar's position
 * in every view.
 */
#include "picker/PaneLayout.h"

#include <algorithm>

PaneLayout LayOutPanes(ViewMode mode, int width, int height, int headerHeight, int splitPos)
{
    const int top = headerHeight + 1;
    const int bottom = std::max(top, height);
    PaneLayout layout;
    // With top 21 and height 300, a wanted 400 becomes 293; if the area is too short, top wins.
    layout.splitPos = std::max(top, std::min(splitPos, height - kFilesBelowSplit));
    const handheld::PixelRect whole{0, top, width, bottom};
    switch (mode) {
    case ViewMode::Split:
        layout.tree = {0, top, width, layout.splitPos};
        layout.files = {0, layout.splitPos + kFilesBelowSplit, width,
                        std::max(layout.splitPos + kFilesBelowSplit, height)};
        break;
    case ViewMode::Folders: layout.tree = whole; break;
    case ViewMode::List: layout.files = whole; break;
    }
    return layout;
}
