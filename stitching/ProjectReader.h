#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stitching {

// The panorama projections the renderer draws (Hugin's p line f numbers).
enum class PanoramaProjection { kRectilinear = 0, kCylindrical = 1, kEquirectangular = 2 };

// A pixel rectangle, right and bottom exclusive.
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

struct PanoramaParameters {
    PanoramaProjection projection = PanoramaProjection::kRectilinear;
    int width = 0;
    int height = 0;
    double fieldOfView = 0;  // horizontal, degrees
    PixelRect crop;  // the part that is rendered; the whole canvas when the project has none
    double exposure = 0;  // E, in EV
};

// One photo of the project, as the optimiser left it. Angles are in degrees; the photo is
// rectilinear (the reader refuses other lenses).
struct PhotoParameters {
    std::string path;
    int width = 0;  // upright, as the tools read the photo
    int height = 0;
    double fieldOfView = 0;  // horizontal
    double yaw = 0;
    double pitch = 0;
    double roll = 0;
    // Radial distortion r -> r (a r^3 + b r^2 + c r + 1 - a - b - c), r relative to half the
    // shorter side; then the shift d e and shear g t, in pixels.
    double a = 0, b = 0, c = 0, d = 0, e = 0, g = 0, t = 0;
    double exposure = 0;  // Eev
    double redGain = 1;  // Er
    double blueGain = 1;  // Eb
    std::array<double, 5> response{};  // Ra..Re, EMoR coefficients
    // Vignetting Va + Vb r^2 + Vc r^4 + Vd r^6, r relative to the half diagonal, centre shifted by
    // Vx Vy pixels.
    std::array<double, 4> vignetting{1, 0, 0, 0};
    double vignettingX = 0;
    double vignettingY = 0;
};

// A k line: a polygon in a photo's pixels; only exclusion (type 0) and inclusion (type 1) masks.
struct PhotoMask {
    int photo = 0;
    bool include = false;
    std::vector<std::array<double, 2>> points;
};

struct Project {
    PanoramaParameters panorama;
    std::vector<PhotoParameters> photos;
    std::vector<PhotoMask> masks;
};

// A project, or why the text is not one the renderer can draw.
struct ProjectReading {
    std::optional<Project> project;
    std::string error;
};

// Reads a Hugin project's p, i and k lines (linked values "v=0" resolved); other lines are skipped.
// Sizes, angles and coefficients outside what a real project holds, or a lens or panorama
// projection the renderer does not draw, give an error instead.
ProjectReading ReadProject(std::string_view text);

}  // namespace stitching
