/*
 * Works out a photo's horizontal field of view and writes the text of a Hugin project. FieldOfView
 * derives the angle from the EXIF focal length and sensor size and gives nothing when they do not
 * yield a believable one; DefaultFieldOfView needs only the photo's shape. ProjectText takes the
 * angles already chosen in its photos, groups equal ones into lenses, then writes the image lines,
 * the variables to optimise and the control points. Photo numbers are positions in `photos`, so
 * the graph's pairs must use the same order.
 */
#include "stitching/Project.h"

#include "stitching/Angles.h"

#include <cmath>
#include <cstdio>
#include <optional>

namespace stitching {

namespace {

// The diagonal of 35 mm film, 36 x 24 mm.
const double kFilmDiagonal = std::hypot(36.0, 24.0);

// The 35 mm crop factor EXIF gives, or 0.
double CropFactor(const PhotoInfo& photo)
{
    const PhotoExif& exif = photo.exif;
    if (exif.focalLength35 > 0)
        return exif.focalLength35 / exif.focalLength;
    if (exif.focalPlaneXResolution <= 0)
        return 0;
    // The resolution is given for EXIF's pixel size, which cameras state in the sensor's own
    // landscape order; a rotation may have left it stale, so the long side goes with the long side.
    const bool exifSize = exif.exifPixelWidth > 0 && exif.exifPixelHeight > 0;
    const double longSide = exifSize ? std::max(exif.exifPixelWidth, exif.exifPixelHeight)
                                     : std::max(photo.storedWidth, photo.storedHeight);
    const double shortSide = exifSize ? std::min(exif.exifPixelWidth, exif.exifPixelHeight)
                                      : std::min(photo.storedWidth, photo.storedHeight);
    const double yResolution = exif.focalPlaneYResolution > 0 ? exif.focalPlaneYResolution : exif.focalPlaneXResolution;
    // Pixels over pixels per millimetre gives the sensor's sides. 6000 x 4000 at 250 per mm is 24
    // x 16 mm, whose diagonal fits the film's 1.5 times.
    const double diagonal = std::hypot(longSide / exif.focalPlaneXResolution, shortSide / yResolution);
    return diagonal > 0 ? kFilmDiagonal / diagonal : 0;
}

std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

}  // namespace

std::optional<double> FieldOfView(const PhotoInfo& photo)
{
    const PhotoExif& exif = photo.exif;
    if (photo.width <= 0 || photo.height <= 0)
        return std::nullopt;
    double focal = exif.focalLength;
    double crop = focal > 0 ? CropFactor(photo) : 0;
    // Reached when the real focal length is missing, since with both lengths CropFactor is above
    // 0. The 35 mm length then stands for a lens on film itself, hence a crop of 1.
    if (crop <= 0 && exif.focalLength35 > 0) {
        focal = exif.focalLength35;
        crop = 1;
    }
    if (focal <= 0 || crop <= 0)
        return std::nullopt;
    // As Hugin: the sensor's diagonal, shared out in the upright photo's aspect ratio.
    const double diagonal = kFilmDiagonal / crop;
    const double ratio = static_cast<double>(photo.width) / photo.height;
    // Solves width / height = ratio together with width² + height² = diagonal². At crop 1, a 3:2
    // photo gets 36 mm and a 2:3 one 24 mm, so a 50 mm lens sees 39.6 degrees across the first and
    // 27 across the second.
    const double sensorWidth = ratio * std::sqrt(diagonal * diagonal / (1 + ratio * ratio));
    const double fieldOfView = Degrees(2 * std::atan(sensorWidth / (2 * focal)));
    // Rectilinear photos of 170 degrees do not exist; such EXIF is wrong.
    if (!std::isfinite(fieldOfView) || fieldOfView < 1 || fieldOfView > 170)
        return std::nullopt;
    return fieldOfView;
}

double DefaultFieldOfView(int width, int height)
{
    if (width <= 0 || height <= 0 || width >= height)
        return kDefaultFieldOfView;
    // The default angle belongs to the long side, so an upright photo gets less across. The
    // tangent scales with the length, not the angle: for 3000 x 4000 the half angle's tangent is
    // 0.75 of the default's.
    const double halfAcross = std::tan(Radians(kDefaultFieldOfView / 2));
    return Degrees(2 * std::atan(halfAcross * width / height));
}

std::string ProjectText(const std::vector<ProjectPhoto>& photos, const MatchGraph& graph)
{
    std::string text = "# hugin project file\n#hugin_ptoversion 2\n"
                       "p f2 w3000 h1500 v360 k0 E0 R0 n\"TIFF_m c:LZW r:CROP\"\nm i0\n\n";
    // Each photo's lens: the first photo of the same size and field of view.
    std::vector<std::size_t> lens(photos.size());
    for (std::size_t i = 0; i < photos.size(); ++i) {
        lens[i] = i;
        for (std::size_t j = 0; j < i; ++j) {
            // Only a photo that is its own lens can be linked to, so links never chain. If photos
            // 0 and 1 match, and 2 and 3 match, the lenses are 0, 0, 2, 2. The angles are compared
            // exactly.
            if (lens[j] == j && photos[j].width == photos[i].width && photos[j].height == photos[i].height
                && photos[j].fieldOfView == photos[i].fieldOfView) {
                lens[i] = j;
                break;
            }
        }
    }
    for (std::size_t i = 0; i < photos.size(); ++i) {
        const ProjectPhoto& photo = photos[i];
        const bool own = lens[i] == i;
        // Linked variables read "v=N": the value of photo N.
        const auto lensVariable = [&](const char* name, const std::string& value) {
            return std::string(name) + (own ? value : "=" + std::to_string(lens[i])) + " ";
        };
        text += "i w" + std::to_string(photo.width) + " h" + std::to_string(photo.height) + " f0 "
            + lensVariable("v", Number(photo.fieldOfView));
        for (const char* response : {"Ra", "Rb", "Rc", "Rd", "Re"})
            text += lensVariable(response, "0");
        // Exposure, white balance, roll, pitch and yaw are written for each photo rather than
        // linked, even within one lens.
        text += "Eev0 Er1 Eb1 r0 p0 y0 TrX0 TrY0 TrZ0 Tpy0 Tpp0 j0 ";
        for (const char* distortion : {"a", "b", "c", "d", "e", "g", "t"})
            text += lensVariable(distortion, "0");
        // The std::string makes this a comparison of text; two bare literals would compare
        // addresses.
        for (const char* vignetting : {"Va", "Vb", "Vc", "Vd", "Vx", "Vy"})
            text += lensVariable(vignetting, vignetting == std::string("Va") ? "1" : "0");
        text += "Vm5 n\"" + photo.path + "\"\n";
    }
    text += "\n# specify variables that should be optimized\n";
    // Photos linked to photo 0 follow its response and vignetting through their links.
    for (const char* variable : {"Ra0", "Rb0", "Rc0", "Rd0", "Re0", "Vb0", "Vc0", "Vd0"})
        text += std::string("v ") + variable + "\n";
    // Photo 0 is left out to anchor the rest: with no fixed photo, the whole panorama could turn
    // or change brightness without altering the fit. With one photo or none, the loop adds
    // nothing.
    for (std::size_t i = 1; i < photos.size(); ++i) {
        for (const char* variable : {"Eev", "r", "p", "y"})
            text += std::string("v ") + variable + std::to_string(i) + "\n";
    }
    text += "v\n\n# control points\n";
    for (const PhotoPair& pair : graph.Pairs()) {
        for (const ControlPoint& point : pair.points) {
            text += "c n" + std::to_string(pair.first) + " N" + std::to_string(pair.second) + " x" + Number(point.x1)
                + " y" + Number(point.y1) + " X" + Number(point.x2) + " Y" + Number(point.y2) + " t0\n";
        }
    }
    return text;
}

}  // namespace stitching
