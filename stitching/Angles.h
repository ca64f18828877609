#pragma once

#include <numbers>

namespace stitching {

// Hugin's projects give angles in degrees; the maths takes radians.
constexpr double Radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

constexpr double Degrees(double radians)
{
    return radians * 180.0 / std::numbers::pi;
}

}  // namespace stitching
