#pragma once

// Inside the stitching folder: OpenCV's types do not leave it.
#include "stitching/ProjectReader.h"

#include <opencv2/core.hpp>

#include <array>
#include <vector>

namespace stitching {

// How one photo's pixels become the panorama's, as nona does it: the camera's response undone,
// vignetting divided out, the exposure gain 2^(Eev - E) and the white balance applied in linear
// light, and the response applied again. The response is a fixed standard curve (sRGB's): the
// optimiser fits only exposure, white balance and vignetting.
class Photometry {
public:
    Photometry(const PanoramaParameters& panorama, const PhotoParameters& photo);

    // Corrects `warped` (CV_8UC3, RGB) in place. `points` (CV_32FC2, the same size) are where each
    // pixel came from in the photo decoded at `scale` of its size.
    void Apply(cv::Mat& warped, const cv::Mat& points, double scale) const;

    // Whether Apply changes nothing.
    bool Neutral() const;

private:
    std::array<float, 3> m_gain;
    std::array<double, 4> m_vignetting;
    double m_centreX;
    double m_centreY;
    double m_halfDiagonal;
};

}  // namespace stitching
