#include "picker/DragBand.h"

#include <algorithm>

void DragBand::PenDown(int y, int clientLeft, int clientRight)
{
    m_rcBand = {clientLeft, y, clientRight + 1, y + 1};
}

bool DragBand::PenMove(int y, int clientRight)
{
    if (IsEmpty())
        return false;
    m_rcBand.bottom = y;
    m_rcBand.right = clientRight;
    return true;
}

RowRange RowsInBand(const handheld::PixelRect& band, int firstRowTop, int rowHeight, int rowCount, int rowLeft,
                    int rowRight)
{
    const bool bandEmpty = band.right <= band.left || band.bottom <= band.top;
    const bool apart = std::max(band.left, rowLeft) >= std::min(band.right, rowRight);
    if (bandEmpty || apart || rowCount <= 0 || rowHeight <= 0)
        return {};
    // Row r spans [firstRowTop + r * h, firstRowTop + (r + 1) * h); it meets the band when it
    // starts above the band's bottom and ends below its top. 64 bits: far-scrolled lists.
    const long long h = rowHeight;
    const long long top = static_cast<long long>(band.top) - firstRowTop;
    const long long bottom = static_cast<long long>(band.bottom) - firstRowTop;
    // First r with (r + 1) * h > top; first r with r * h >= bottom.
    auto floorDiv = [](long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    const long long first = floorDiv(top, h);
    const long long end = floorDiv(bottom - 1, h) + 1;
    const long long clampedFirst = std::clamp<long long>(first, 0, rowCount);
    const long long clampedEnd = std::clamp<long long>(end, 0, rowCount);
    if (clampedFirst >= clampedEnd)
        return {};
    return {static_cast<int>(clampedFirst), static_cast<int>(clampedEnd)};
}
