#pragma once

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <vector>

namespace scene {

// A synthetic scene on a cylinder around the camera: noise, shapes and text, deterministic for a
// seed, so the same views come out on every build.
struct SceneGeometry {
    double spanDegrees = 240.0;  // the cylinder's horizontal extent, centred on yaw 0; 360: all around
    double pixelsPerDegree = 24.0;
    double halfHeight = 0.75;  // the cylinder's height above and below the horizon, in radii
    std::uint32_t seed = 1;
};

// The scene as an RGB image of spanDegrees * pixelsPerDegree columns. Needs a QGuiApplication
// (text is drawn with the system's fonts).
QImage RenderScene(const SceneGeometry& geometry);

// One photo of the scene by a pinhole camera at the cylinder's axis.
struct CameraView {
    int width = 1200;
    int height = 900;
    double hfovDegrees = 50.0;
    double yawDegrees = 0.0;  // positive turns right
    double pitchDegrees = 0.0;  // positive looks up
    double rollDegrees = 0.0;
    double gain = 1.0;  // brightness factor
};

// Renders the view by bilinear sampling of `scene` (as made by RenderScene with `geometry`).
QImage RenderView(const QImage& scene, const SceneGeometry& geometry, const CameraView& view);

// The focal length in 35 mm terms (36 mm wide frame) of a rectilinear view of `hfovDegrees`.
double FocalLength35(double hfovDegrees);

// `jpeg` (a JPEG file's bytes) with an EXIF block as a camera writes it: make and model, the date
// taken (2026-07-04 18:30:00 plus `shot` seconds), the focal length, exposure and a GPS position;
// or the bytes unchanged when they do not start like a JPEG.
QByteArray WithCameraExif(const QByteArray& jpeg, double focalLength35, int shot);

// The views of a turning camera: `count` photos whose neighbours overlap by `overlap` (a fraction
// of the field of view; negative leaves gaps), centred on yaw 0, with small tilts and brightness
// differences that vary from photo to photo.
std::vector<CameraView> TurningCamera(int count, double overlap, int width, int height, double hfovDegrees);

// `count` views evenly spaced all around, the first looking at yaw -180, with the same deviations.
std::vector<CameraView> CameraRing(int count, int width, int height, double hfovDegrees);

}  // namespace scene
