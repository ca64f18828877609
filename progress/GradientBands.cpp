/*
 * Does the arithmetic of a gradient bar and leaves the drawing to its caller. BarExtent turns a
 * position into a pixel column; PlanGradient lists coloured bands until one passes such a column,
 * then notes where the plain remainder starts. Both cut their floats with TruncateToInt, so
 * extents and band edges round alike.
 */
#include "progress/GradientBands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace progress {

namespace {

// Truncation toward zero that stays defined for every float.
int TruncateToInt(float value)
{
    if (std::isnan(value))
        return 0;
    // 2^31 is exact in float; anything at or past it does not fit.
    constexpr float kLimit = 2147483648.0f;
    if (value >= kLimit)
        return std::numeric_limits<int>::max();
    // Strictly less, as -2^31 itself still fits an int.
    if (value < -kLimit)
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

std::uint8_t ComponentAt(int i, float step, std::uint8_t start)
{
    const float value = static_cast<float>(i) * step + static_cast<float>(start);
    // Only the low 8 bits count; the value never leaves [0, 255] between two valid components.
    return static_cast<std::uint8_t>(static_cast<unsigned>(value) & 0xFFu);
}

}  // namespace

std::optional<int> BarExtent(int lower, int upper, int position, int width)
{
    if (!(lower < position && position <= upper))
        return std::nullopt;
    // Position 75 in a range of 50 to 100 gives 0.75, so 150 of 200 pixels, not 100.
    const float fraction = static_cast<float>(position) / static_cast<float>(upper);
    return TruncateToInt(static_cast<float>(width) * fraction);
}

GradientPlan PlanGradient(Rgb start, Rgb end, int width, int extent)
{
    const int dRed = int(end.red) - int(start.red);
    const int dGreen = int(end.green) - int(start.green);
    const int dBlue = int(end.blue) - int(start.blue);
    const int steps = std::max({std::abs(dRed), std::abs(dGreen), std::abs(dBlue)});

    GradientPlan plan;
    if (steps == 0)
        return plan;
    const float bandWidth = static_cast<float>(width) / static_cast<float>(steps);
    const float redStep = static_cast<float>(dRed) / static_cast<float>(steps);
    const float greenStep = static_cast<float>(dGreen) / static_cast<float>(steps);
    const float blueStep = static_cast<float>(dBlue) / static_cast<float>(steps);

    plan.bands.reserve(static_cast<std::size_t>(steps));
    for (int i = 0; i < steps; ++i) {
        Band band;
        // Computed like the previous band's right edge, so truncation leaves no gap between bands.
        // With 255 steps over 100 pixels, bands 0 and 1 are empty and band 2 covers column 0.
        band.left = TruncateToInt(static_cast<float>(i) * bandWidth);
        band.right = TruncateToInt(static_cast<float>(i + 1) * bandWidth);
        band.colour = {ComponentAt(i, redStep, start.red), ComponentAt(i, greenStep, start.green),
                       ComponentAt(i, blueStep, start.blue)};
        plan.bands.push_back(band);
        // With 255 steps over 510 pixels, extent 100 stops at the band ending at 102.
        if (band.right > extent) {
            plan.remainderLeft = band.right;
            break;
        }
    }
    return plan;
}

}  // namespace progress
