/*
 * Scales dialog rectangles and font sizes to pixels in integer arithmetic, through one rounding
 * helper.
 */
#include "handheld/DialogUnits.h"

namespace handheld {

namespace {

// MulDiv: value * numerator / denominator, rounded half away from zero.
int MulDiv(int value, int numerator, int denominator)
{
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

}  // namespace

PixelRect DialogUnitsToPixels(int x, int y, int width, int height)
{
    // Edges are rounded, not sizes, so touching items still touch: x 1 with width 1 gives edges 3
    // and 6.
    return {MulDiv(x, 11, 4), MulDiv(y, 26, 8), MulDiv(x + width, 11, 4), MulDiv(y + height, 26, 8)};
}

int FontPixelHeight(int points)
{
    return MulDiv(points, 192, 72);
}

}  // namespace handheld
