#include "stitching/Geometry.h"

#include "stitching/Angles.h"

#include <cmath>
#include <limits>

namespace stitching {
namespace {

// Where the radial polynomial r (a r^3 + b r^2 + c r + d) stops growing: its derivative's first
// root above 0. Beyond it the polynomial folds back and would show far-off points inside the
// photo; nona sends them far outside instead. Infinity when it grows throughout.
double FoldRadius(double a, double b, double c, double d)
{
    const auto slope = [&](double r) { return ((4 * a * r + 3 * b) * r + 2 * c) * r + d; };
    if (slope(0) <= 0)
        return 0;
    constexpr double kStep = 1e-3, kFar = 1000;
    for (double r = kStep; r < kFar; r += kStep) {
        if (slope(r) > 0)
            continue;
        double low = r - kStep, high = r;
        for (int i = 0; i < 60; ++i)
            (slope((low + high) / 2) > 0 ? low : high) = (low + high) / 2;
        return low;
    }
    return std::numeric_limits<double>::infinity();
}

}  // namespace

PhotoGeometry::PhotoGeometry(const PanoramaParameters& panorama, const PhotoParameters& photo)
    : m_projection(panorama.projection)
    , m_centreX(panorama.width / 2.0 - 0.5)
    , m_centreY(panorama.height / 2.0 - 0.5)
    , m_focal(photo.width / 2.0 / std::tan(Radians(photo.fieldOfView) / 2))
    , m_radialUnit(std::min(photo.width, photo.height) / 2.0)
    , m_a(photo.a)
    , m_b(photo.b)
    , m_c(photo.c)
    , m_d(1 - photo.a - photo.b - photo.c)
    , m_foldRadius(FoldRadius(m_a, m_b, m_c, m_d))
    , m_shiftX(photo.d)
    , m_shiftY(photo.e)
    , m_shearX(photo.g / photo.height)
    , m_shearY(photo.t / photo.width)
    , m_photoCentreX(photo.width / 2.0 - 0.5)
    , m_photoCentreY(photo.height / 2.0 - 0.5)
{
    const double view = Radians(panorama.fieldOfView);
    m_panoramaScale = m_projection == PanoramaProjection::kRectilinear ? panorama.width / 2.0 / std::tan(view / 2)
                                                                       : panorama.width / view;
    // Undo the yaw (about the vertical), then the pitch (about the horizontal), then the roll
    // (about the view): x right, y up, z ahead.
    const double yaw = Radians(photo.yaw), pitch = Radians(photo.pitch), roll = Radians(photo.roll);
    const double cy = std::cos(yaw), sy = std::sin(yaw);
    const double cp = std::cos(pitch), sp = std::sin(pitch);
    const double cr = std::cos(roll), sr = std::sin(roll);
    const double unyaw[3][3] = {{cy, 0, -sy}, {0, 1, 0}, {sy, 0, cy}};
    const double unpitch[3][3] = {{1, 0, 0}, {0, cp, -sp}, {0, sp, cp}};
    const double unroll[3][3] = {{cr, -sr, 0}, {sr, cr, 0}, {0, 0, 1}};
    double pitchThenYaw[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            pitchThenYaw[i][j] = 0;
            for (int k = 0; k < 3; ++k)
                pitchThenYaw[i][j] += unpitch[i][k] * unyaw[k][j];
        }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            m_rotation[i][j] = 0;
            for (int k = 0; k < 3; ++k)
                m_rotation[i][j] += unroll[i][k] * pitchThenYaw[k][j];
        }
}

std::optional<PixelPoint> PhotoGeometry::ToPhoto(double x, double y) const
{
    const double px = x - m_centreX;
    const double py = m_centreY - y;  // up
    double direction[3];
    if (m_projection == PanoramaProjection::kRectilinear) {
        direction[0] = px;
        direction[1] = py;
        direction[2] = m_panoramaScale;
    } else {
        const double longitude = px / m_panoramaScale;
        const double latitude
            = m_projection == PanoramaProjection::kEquirectangular ? py / m_panoramaScale : std::atan(py / m_panoramaScale);
        const double across = std::cos(latitude);
        direction[0] = across * std::sin(longitude);
        direction[1] = std::sin(latitude);
        direction[2] = across * std::cos(longitude);
    }
    double camera[3];
    for (int i = 0; i < 3; ++i)
        camera[i] = m_rotation[i][0] * direction[0] + m_rotation[i][1] * direction[1] + m_rotation[i][2] * direction[2];
    if (!(camera[2] > 0))
        return std::nullopt;
    const double ideal[2] = {m_focal * camera[0] / camera[2], -m_focal * camera[1] / camera[2]};
    // Not std::hypot, whose care for overflow cost 3 % of the render: a square that overflows ends
    // as no point below, as at the edge of the camera's view.
    const double r = std::sqrt(ideal[0] * ideal[0] + ideal[1] * ideal[1]) / m_radialUnit;
    // nona's factor beyond the fold.
    const double factor = r < m_foldRadius ? ((m_a * r + m_b) * r + m_c) * r + m_d : 1000;
    const double shiftedX = ideal[0] * factor + m_shiftX;
    const double shiftedY = ideal[1] * factor + m_shiftY;
    const PixelPoint point{shiftedX + m_shearX * shiftedY + m_photoCentreX, shiftedY + m_shearY * shiftedX + m_photoCentreY};
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        return std::nullopt;  // at the edge of the camera's view
    return point;
}

}  // namespace stitching
