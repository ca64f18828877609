#pragma once

#include "stitching/ProjectReader.h"

#include <optional>

namespace stitching {

// A point in pixels, whole numbers at pixel centres.
struct PixelPoint {
    double x = 0;
    double y = 0;
};

// Where the panorama's pixels fall in one rectilinear photo, by the conventions nona uses: pixel
// centres at whole numbers (a picture's centre at w/2 - 0.5), yaw to the right, pitch up, roll
// clockwise, the radial polynomial relative to half the photo's shorter side, then the shift d e
// and the shear g t (relative to the photo's height and width). Beyond the radius where the
// polynomial stops growing, points are sent far off, as nona does.
class PhotoGeometry {
public:
    PhotoGeometry(const PanoramaParameters& panorama, const PhotoParameters& photo);

    // The photo's point seen at panorama pixel (x, y) of the whole canvas; nothing where the
    // camera looks away from it. The point may lie outside the photo.
    std::optional<PixelPoint> ToPhoto(double x, double y) const;

private:
    PanoramaProjection m_projection;
    double m_centreX;  // the panorama's centre
    double m_centreY;
    double m_panoramaScale;  // pixels a radian, or the rectilinear panorama's distance
    double m_rotation[3][3];  // from the panorama's directions to the camera's
    double m_focal;  // the photo's, pixels
    double m_radialUnit;  // half the photo's shorter side
    double m_a, m_b, m_c, m_d;
    double m_foldRadius;  // where the radial polynomial stops growing
    double m_shiftX, m_shiftY;
    double m_shearX, m_shearY;
    double m_photoCentreX;
    double m_photoCentreY;
};

}  // namespace stitching
