/*
 * Corrects a warped photo's brightness and colour in linear light, using lookup tables between
 * 8-bit sRGB and linear values. The constructor reduces the parameters to three channel gains, a
 * vignetting polynomial and its centre in full-size photo pixels. Apply traces each pixel back to
 * its place in the photo to find the falloff there. The curve tables are shared by the instances
 * and built on first use.
 */
#include "stitching/Photometry.h"

#include <algorithm>
#include <cmath>

namespace stitching {
namespace {

// Fine enough for the dark end: sRGB value 1 is 1 / 255 / 12.92 of full light, about 5 steps, so
// neighbouring dark values stay apart.
constexpr int kLinearSteps = 16384;

double FromSrgb(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double ToSrgb(double v)
{
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

struct Curves {
    std::array<float, 256> toLinear;
    std::vector<std::uint8_t> toDisplay;  // linear light in kLinearSteps steps from 0 to 1

    Curves()
        : toDisplay(kLinearSteps + 1)
    {
        for (int i = 0; i < 256; ++i)
            toLinear[static_cast<std::size_t>(i)] = static_cast<float>(FromSrgb(i / 255.0));
        for (int i = 0; i <= kLinearSteps; ++i)
            toDisplay[static_cast<std::size_t>(i)]
                = static_cast<std::uint8_t>(std::lround(255 * ToSrgb(static_cast<double>(i) / kLinearSteps)));
    }
};

const Curves& TheCurves()
{
    static const Curves curves;
    return curves;
}

}  // namespace

Photometry::Photometry(const PanoramaParameters& panorama, const PhotoParameters& photo)
    : m_vignetting(photo.vignetting)
    , m_centreX(photo.width / 2.0 - 0.5 + photo.vignettingX)
    , m_centreY(photo.height / 2.0 - 0.5 + photo.vignettingY)
    , m_halfDiagonal(std::hypot(photo.width, photo.height) / 2)
{
    const double exposure = std::exp2(photo.exposure - panorama.exposure);
    // In RGB order, as Apply indexes it. An exposure 1 above the panorama's doubles all three; a
    // redGain of 1.25 then brings red down to 1.6.
    m_gain = {static_cast<float>(exposure / photo.redGain), static_cast<float>(exposure),
              static_cast<float>(exposure / photo.blueGain)};
}

bool Photometry::Neutral() const
{
    return m_gain == std::array<float, 3>{1, 1, 1} && m_vignetting == std::array<double, 4>{1, 0, 0, 0};
}

void Photometry::Apply(cv::Mat& warped, const cv::Mat& points, double scale) const
{
    if (Neutral())
        return;
    const Curves& curves = TheCurves();
    // Single precision and the gains in the tables: this runs for every pixel of every photo.
    const float unit = static_cast<float>(1 / (m_halfDiagonal * m_halfDiagonal));
    const float toPhoto = static_cast<float>(1 / scale);
    // Pixel centres lie half a pixel in, so a point p at `scale` is (p + 0.5) / scale - 0.5 at
    // full size. At scale 0.5, point 0 becomes 0.5, midway between full-size pixels 0 and 1.
    const float offsetX = static_cast<float>((0.5 / scale - 0.5) - m_centreX);
    const float offsetY = static_cast<float>((0.5 / scale - 0.5) - m_centreY);
    const std::array<float, 4> vignetting{static_cast<float>(m_vignetting[0]), static_cast<float>(m_vignetting[1]),
                                          static_cast<float>(m_vignetting[2]), static_cast<float>(m_vignetting[3])};
    std::array<std::array<float, 256>, 3> steps;
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t v = 0; v < 256; ++v)
            steps[c][v] = curves.toLinear[v] * m_gain[c] * kLinearSteps;
    constexpr float kTop = kLinearSteps;
    for (int y = 0; y < warped.rows; ++y) {
        auto* pixel = warped.ptr<cv::Vec3b>(y);
        const auto* point = points.ptr<cv::Vec2f>(y);
        for (int x = 0; x < warped.cols; ++x) {
            const float dx = point[x][0] * toPhoto + offsetX;
            const float dy = point[x][1] * toPhoto + offsetY;
            // 1 at a corner when the centre is not shifted. The cap keeps far-off points from
            // blowing up the polynomial.
            const float r2 = std::min((dx * dx + dy * dy) * unit, 4.0f);  // points off the photo: its border's
            const float falloff = vignetting[0] + r2 * (vignetting[1] + r2 * (vignetting[2] + r2 * vignetting[3]));
            // A falloff of 0.8 gives a gain of 1.25; one near zero or negative is ignored.
            const float gain = falloff > 1e-3f ? 1 / falloff : 1.0f;
            for (std::size_t c = 0; c < 3; ++c) {
                const float step = std::clamp(steps[c][pixel[x][c]] * gain, 0.0f, kTop);
                // The clamp keeps the rounded index between 0 and 16384.
                pixel[x][c] = curves.toDisplay[static_cast<std::size_t>(step + 0.5f)];
            }
        }
    }
}

}  // namespace stitching
