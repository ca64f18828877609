#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace progress {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    bool operator==(const Rgb&) const = default;
};

// The x coordinate up to which a bar `width` pixels wide is filled at `position`, or nothing when
// the position lies outside (lower, upper]. Computed in float as width × (position ÷ upper),
// truncated; the lower bound takes no part in it. Results beyond int saturate, NaN gives 0.
std::optional<int> BarExtent(int lower, int upper, int position, int width);

// One vertical band of the gradient, from `left` up to (not including) `right`; an empty band
// (left == right) draws nothing.
struct Band {
    int left = 0;
    int right = 0;
    Rgb colour;
};

struct GradientPlan {
    std::vector<Band> bands;
    // Where the background remainder starts; it runs to the bar's right edge. Nothing when every
    // band was drawn: columns that the truncated band edges leave free keep the surface's fill.
    std::optional<int> remainderLeft;
};

// The bands running from `start` towards `end` over `width` pixels, one per step of the largest
// colour difference, up to and including the first band whose right edge passes `extent`.
// Equal colours give no bands.
GradientPlan PlanGradient(Rgb start, Rgb end, int width, int extent);

}  // namespace progress
