/*
 * Paints a repeatable random panorama as the unrolled inside of a cylinder, then samples it the
 * way a pinhole camera on the axis would see it. RenderScene comes first, and RenderView needs the
 * same SceneGeometry, because that alone says which angle each scene pixel stands for. The views
 * come from TurningCamera (an open row) or CameraRing (a full circle), both of which add small
 * hand-held deviations. FocalLength35 turns a view's field of view into the number WithCameraExif
 * writes into the encoded photo. The functions share no mutable state; everything passes through
 * arguments and results.
 */
#include "companions/samples/SampleScene.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QtEndian>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>

namespace scene {
namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

// Lattice value noise: smooth, and without the repeats that would give the matcher false pairs.
class ValueNoise {
public:
    explicit ValueNoise(std::uint32_t seed)
        : m_seed(seed)
    {
    }

    // Blends the hashes of the four lattice points around (x, y), first along x and then along y,
    // so the result stays within 0 to 1 like the hashes.
    double At(double x, double y) const
    {
        // Rounding down, not towards zero, keeps the fraction in 0 to 1 for negative coordinates
        // too: -0.3 lies in cell -1 at 0.7.
        const double fx = std::floor(x);
        const double fy = std::floor(y);
        const auto ix = static_cast<std::int64_t>(fx);
        const auto iy = static_cast<std::int64_t>(fy);
        const double tx = Smooth(x - fx);
        const double ty = Smooth(y - fy);
        const double top = Lerp(Hash(ix, iy), Hash(ix + 1, iy), tx);
        const double bottom = Lerp(Hash(ix, iy + 1), Hash(ix + 1, iy + 1), tx);
        return Lerp(top, bottom, ty);
    }

private:
    // The slope is zero at 0 and 1, so neighbouring cells join without a visible crease.
    static double Smooth(double t) { return t * t * (3.0 - 2.0 * t); }
    static double Lerp(double a, double b, double t) { return a + (b - a) * t; }

    double Hash(std::int64_t x, std::int64_t y) const
    {
        // Unsigned arithmetic makes the overflow of these products well defined, and negative
        // lattice coordinates simply wrap.
        std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull
            ^ static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^ m_seed;
        h ^= h >> 31;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 27;
        // The low 16 bits give 0 to 1, both ends included.
        return static_cast<double>(h & 0xFFFF) / 65535.0;
    }

    std::uint32_t m_seed;
};

const std::array<const char*, 12> kWords
    = {"Vistaloom", "harbour", "north gate", "1987",    "market",      "Quiltwise",
       "lantern",   "B-52",    "orchard",    "station", "Glimmerpane", "west pier"};

}  // namespace

QImage RenderScene(const SceneGeometry& geometry)
{
    const int width = std::max(1, static_cast<int>(std::lround(geometry.spanDegrees * geometry.pixelsPerDegree)));
    // Pixels per radian, which is also the cylinder's radius in pixels: at 10 pixels per degree it
    // is about 573, whose circumference is the 3600 pixels of a full turn. RenderView must derive
    // the same value.
    const double radius = geometry.pixelsPerDegree / kRadiansPerDegree;
    // halfHeight is in units of the radius, the tangent of the highest visible elevation, so 0.5
    // at radius 573 gives 573 rows.
    const int height = std::max(1, static_cast<int>(std::lround(2.0 * geometry.halfHeight * radius)));
    QImage scene(width, height, QImage::Format_RGB32);

    // Sky above, ground below, both broken up by noise at three scales.
    const ValueNoise noise(geometry.seed);
    const double scale = geometry.pixelsPerDegree;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(scene.scanLine(y));
        const double v = static_cast<double>(y) / height;
        for (int x = 0; x < width; ++x) {
            // The weights add up to 1, so n stays within 0 to 1. The offsets 100 and 200 move the
            // finer scales to other lattice columns; without them all three would read the same
            // cells at the left edge.
            const double n = 0.5 * noise.At(x / (6.0 * scale), y / (6.0 * scale))
                + 0.3 * noise.At(x / (1.5 * scale) + 100.0, y / (1.5 * scale))
                + 0.2 * noise.At(x / (0.25 * scale) + 200.0, y / (0.25 * scale));
            const int shade = static_cast<int>(255.0 * n);
            // The horizon lies slightly above eye level, which is the middle row. The brightest
            // value is 150 + 255 / 3 = 235, so no channel overflows.
            if (v < 0.45)
                row[x] = qRgb(70 + shade / 3, 110 + shade / 3, 150 + shade / 3);
            else
                row[x] = qRgb(60 + shade / 2, 90 + shade / 3, 40 + shade / 4);
        }
    }

    QPainter painter(&scene);
    painter.setRenderHint(QPainter::Antialiasing);
    // Seeded from the geometry so that a scene can be repeated. Each draw advances the generator,
    // so adding or removing one changes everything painted after it.
    std::mt19937 random(geometry.seed);
    auto uniform = [&random](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    auto colour = [&]() {
        return QColor::fromHsv(static_cast<int>(uniform(0, 359)), static_cast<int>(uniform(80, 255)),
                               static_cast<int>(uniform(60, 255)));
    };

    // About one shape per square degree and a half: every view holds hundreds of corners.
    const int shapes = static_cast<int>(geometry.spanDegrees * geometry.halfHeight * 2.0 * 57.3 / 1.5);
    // A full turn with a half height of 0.5 gets about 13750 shapes. Rectangles, ellipses and
    // polygons take turns, and later shapes cover earlier ones.
    for (int i = 0; i < shapes; ++i) {
        const double x = uniform(0, width);
        const double y = uniform(0, height);
        const double size = uniform(0.3, 2.5) * scale;
        painter.setPen(QPen(colour(), uniform(0.05, 0.25) * scale));
        // About seven in ten shapes are filled; the others show what lies beneath them.
        painter.setBrush(uniform(0, 1) < 0.7 ? QBrush(colour()) : QBrush(Qt::NoBrush));
        switch (i % 3) {
        case 0: painter.drawRect(QRectF(x, y, size, size * uniform(0.4, 1.6))); break;
        case 1: painter.drawEllipse(QPointF(x, y), size / 2, size * uniform(0.2, 0.6)); break;
        default: {
            QPolygonF polygon;
            // Truncation gives 3 to 6 corners. They are placed at random around (x, y), so the
            // outline may cross itself.
            const int corners = 3 + static_cast<int>(uniform(0, 4));
            for (int c = 0; c < corners; ++c)
                polygon << QPointF(x + uniform(-size, size), y + uniform(-size, size));
            painter.drawPolygon(polygon);
        }
        }
    }

    // Words of several sizes: sharp, unique corners, and they show a bad blend at a glance.
    QFont font("DejaVu Sans");
    const int words = static_cast<int>(geometry.spanDegrees / 4.0);
    for (int i = 0; i < words; ++i) {
        font.setPixelSize(std::max(4, static_cast<int>(uniform(0.6, 2.2) * scale)));
        font.setBold(i % 2 == 0);
        painter.setFont(font);
        painter.setPen(uniform(0, 1) < 0.5 ? Qt::white : Qt::black);
        // The words repeat after twelve, with size, colour and place drawn anew. Baselines stay
        // one degree's worth of pixels away from the top and bottom.
        painter.drawText(QPointF(uniform(0, width), uniform(scale, height - scale)),
                         QString::fromLatin1(kWords[static_cast<std::size_t>(i) % kWords.size()]));
    }
    // Painting has to be finished before the image is handed out.
    painter.end();
    return scene;
}

// Works backwards: for each photo pixel it finds the ray, where that ray meets the cylinder, and
// the scene colour there, so the photo has no holes.
QImage RenderView(const QImage& scene, const SceneGeometry& geometry, const CameraView& view)
{
    QImage photo(view.width, view.height, QImage::Format_RGB32);
    if (scene.isNull() || view.width <= 0 || view.height <= 0)
        return photo;

    // Focal length in pixels: 1200 pixels across 60 degrees gives 600 / tan(30°), about 1039. The
    // field of view must be below 180 degrees.
    const double focal = (view.width / 2.0) / std::tan(view.hfovDegrees * kRadiansPerDegree / 2.0);
    const double yaw = view.yawDegrees * kRadiansPerDegree;
    const double pitch = view.pitchDegrees * kRadiansPerDegree;
    const double roll = view.rollDegrees * kRadiansPerDegree;
    const double radius = geometry.pixelsPerDegree / kRadiansPerDegree;
    const double spanRadians = geometry.spanDegrees * kRadiansPerDegree;
    const int sceneWidth = scene.width();
    const int sceneHeight = scene.height();

    for (int y = 0; y < view.height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < view.width; ++x) {
            // Camera ray: x right, y up, z forward; then roll, pitch and yaw turn it into the world.
            double dx = x + 0.5 - view.width / 2.0;
            double dy = view.height / 2.0 - (y + 0.5);
            double dz = focal;
            // The order matters: roll turns about the camera's own axis, so it comes before pitch
            // and yaw. Positive pitch looks up and positive yaw looks right.
            const double rx = dx * std::cos(roll) - dy * std::sin(roll);
            const double ry = dx * std::sin(roll) + dy * std::cos(roll);
            dx = rx;
            dy = ry * std::cos(pitch) + dz * std::sin(pitch);
            dz = -ry * std::sin(pitch) + dz * std::cos(pitch);
            const double wx = dx * std::cos(yaw) + dz * std::sin(yaw);
            const double wz = -dx * std::sin(yaw) + dz * std::cos(yaw);

            const double theta = std::atan2(wx, wz);
            // Height where the ray meets a cylinder of radius 1, the same unit as halfHeight.
            const double up = dy / std::hypot(wx, wz);
            // Direction 0 is the middle of the scene. The half pixel moves from edges to pixel
            // centres: with 3600 columns, straight ahead is 1799.5, halfway between columns 1799
            // and 1800.
            const double u = (theta + spanRadians / 2.0) * radius - 0.5;
            const double v = sceneHeight / 2.0 - up * radius - 0.5;
            int u0 = static_cast<int>(std::floor(u));
            const int v0 = static_cast<int>(std::floor(v));
            // A scene all around goes on across its edge.
            const bool around = geometry.spanDegrees >= 360.0;
            // The remainder of a negative number is negative in C++, hence the second one: column
            // -1 becomes 3599 in a scene 3600 wide, and its right neighbour is column 0.
            if (around)
                u0 = (u0 % sceneWidth + sceneWidth) % sceneWidth;
            const int u1 = around ? (u0 + 1) % sceneWidth : u0 + 1;
            // Interpolation needs all four neighbours, so a ray that misses even one is black.
            // Rows never wrap.
            if (u0 < 0 || v0 < 0 || u1 >= sceneWidth || v0 + 1 >= sceneHeight) {
                row[x] = qRgb(0, 0, 0);
                continue;
            }
            // Taken from u itself, because u0 may have been wrapped to the other edge.
            const double fu = u - std::floor(u);
            const double fv = v - v0;
            const auto* top = reinterpret_cast<const QRgb*>(scene.constScanLine(v0));
            const auto* bottom = reinterpret_cast<const QRgb*>(scene.constScanLine(v0 + 1));
            auto channel = [&](int (*part)(QRgb)) {
                const double a = part(top[u0]) * (1 - fu) + part(top[u1]) * fu;
                const double b = part(bottom[u0]) * (1 - fu) + part(bottom[u1]) * fu;
                // The gain applies after blending, so rounding happens once. The clamp catches
                // bright pixels: 250 at gain 1.08 would be 270.
                return std::clamp(static_cast<int>(std::lround((a * (1 - fv) + b * fv) * view.gain)), 0, 255);
            };
            row[x] = qRgb(channel(qRed), channel(qGreen), channel(qBlue));
        }
    }
    return photo;
}

double FocalLength35(double hfovDegrees)
{
    // Half of the 36 mm frame width over the tangent of half the angle: 60 degrees gives about
    // 31.2 mm.
    return 18.0 / std::tan(hfovDegrees * kRadiansPerDegree / 2.0);
}

// Puts an Exif segment directly after the JPEG start marker and keeps the remaining bytes as they
// are. Data without that marker comes back unchanged.
QByteArray WithCameraExif(const QByteArray& jpeg, double focalLength35, int shot)
{
    if (jpeg.size() < 2 || static_cast<unsigned char>(jpeg[0]) != 0xFF
        || static_cast<unsigned char>(jpeg[1]) != 0xD8)
        return jpeg;

    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Vistaloom";
    exif["Exif.Image.Model"] = "Sample Camera";
    exif["Exif.Image.Orientation"] = uint16_t(1);
    // The shot number becomes the seconds, so later shots sort later; it must be 0 to 59 to be a
    // valid time.
    exif["Exif.Photo.DateTimeOriginal"] = QStringLiteral("2026:07:04 18:30:%1").arg(shot, 2, 10, QLatin1Char('0')).toStdString();
    // Equal focal lengths say the crop factor is 1.
    const auto focalMillimetres = static_cast<uint16_t>(std::lround(focalLength35));
    exif["Exif.Photo.FocalLength"] = Exiv2::URational(focalMillimetres * 10, 10);
    exif["Exif.Photo.FocalLengthIn35mmFilm"] = focalMillimetres;
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
    exif["Exif.Photo.FNumber"] = Exiv2::URational(8, 1);
    exif["Exif.GPSInfo.GPSVersionID"] = "2 3 0 0";
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    exif["Exif.GPSInfo.GPSLatitude"] = "46/1 33/1 0/1";
    exif["Exif.GPSInfo.GPSLongitudeRef"] = "E";
    exif["Exif.GPSInfo.GPSLongitude"] = "7/1 59/1 0/1";
    Exiv2::Blob tiff;
    Exiv2::ExifParser::encode(tiff, Exiv2::littleEndian, exif);

    QByteArray segment("\xFF\xE1", 2);
    // The length counts its own two bytes and the six of the Exif header, but not the marker. It
    // is 16 bits wide, so the TIFF block may hold at most 65527 bytes.
    const auto length = static_cast<quint16>(2 + 6 + tiff.size());
    // JPEG lengths are big-endian, whatever byte order the TIFF block uses.
    segment.append(static_cast<char>(length >> 8));
    segment.append(static_cast<char>(length & 0xFF));
    // The explicit size keeps the two zero bytes, at which a plain C string would end.
    segment.append("Exif\0\0", 6);
    segment.append(reinterpret_cast<const char*>(tiff.data()), static_cast<qsizetype>(tiff.size()));

    QByteArray result = jpeg.left(2);
    result.append(segment);
    result.append(jpeg.mid(2));
    return result;
}

namespace {

// View `index` of a hand-held turn towards `yawDegrees`: fixed small deviations, so that no two
// photos are level or equally bright.
CameraView HandHeld(int index, double yawDegrees, int width, int height, double hfovDegrees)
{
    constexpr std::array<double, 4> kPitch = {1.2, -0.8, 0.5, -1.5};
    constexpr std::array<double, 4> kRoll = {-0.7, 0.4, 1.0, -0.3};
    constexpr std::array<double, 4> kGain = {1.0, 0.9, 1.08, 0.95};
    CameraView view;
    view.width = width;
    view.height = height;
    view.hfovDegrees = hfovDegrees;
    view.yawDegrees = yawDegrees;
    // The deviations repeat every four views: index 5 uses entry 1. The index must not be
    // negative, and the three tables must stay equally long.
    const auto k = static_cast<std::size_t>(index) % kPitch.size();
    view.pitchDegrees = kPitch[k];
    view.rollDegrees = kRoll[k];
    view.gain = kGain[k];
    return view;
}

}  // namespace

std::vector<CameraView> TurningCamera(int count, double overlap, int width, int height, double hfovDegrees)
{
    // The yaws are centred on 0: three views of 50 degrees with overlap 0.3 point to -35, 0 and
    // 35.
    const double step = hfovDegrees * (1.0 - overlap);
    std::vector<CameraView> views;
    for (int i = 0; i < count; ++i)
        views.push_back(HandHeld(i, (i - (count - 1) / 2.0) * step, width, height, hfovDegrees));
    return views;
}

// Eight views point to -180, -135 and so on up to 135; 180 is left out because it is the first
// direction again. Neighbours overlap only if the field of view exceeds 360 / count.
std::vector<CameraView> CameraRing(int count, int width, int height, double hfovDegrees)
{
    std::vector<CameraView> views;
    for (int i = 0; i < count; ++i)
        views.push_back(HandHeld(i, -180.0 + 360.0 * i / count, width, height, hfovDegrees));
    return views;
}

}  // namespace scene
