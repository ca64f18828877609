#pragma once

#include "res/DialogTemplates.h"

// The pen band of the file list, in the list's client coordinates. It opens when the pen goes
// down, stretches down to the pen while the pen stays below its start, and once the pen reaches
// the start or goes above it, stays empty until the pen is lifted.
class DragBand {
public:
    // The band from the client's left edge to one past its right edge, one pixel tall at y.
    void PenDown(int y, int clientLeft, int clientRight);
    // Stretches the band's bottom to y and its right to the client's right edge. False, changing
    // nothing, when the band is already empty; otherwise the rows to select are those it meets.
    bool PenMove(int y, int clientRight);
    void PenUp() { m_rcBand = {}; }

    // Empty when its right edge is not right of its left or its bottom not below its top.
    bool IsEmpty() const { return m_rcBand.right <= m_rcBand.left || m_rcBand.bottom <= m_rcBand.top; }
    const handheld::PixelRect& Rect() const { return m_rcBand; }

private:
    handheld::PixelRect m_rcBand;
};

// Rows [first, end) of a list whose rows lie one below the other from `firstRowTop`, each
// `rowHeight` tall and spanning rowLeft to rowRight (right and bottom exclusive), that meet `band`.
// An empty band meets none.
struct RowRange {
    int first = 0;
    int end = 0;
    bool operator==(const RowRange&) const = default;
};
RowRange RowsInBand(const handheld::PixelRect& band, int firstRowTop, int rowHeight, int rowCount, int rowLeft,
                    int rowRight);
