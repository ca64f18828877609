// Writes the sample photos: `vistaloom_samples FOLDER [WIDTH HEIGHT]` renders four overlapping views
// of a turning camera into FOLDER, three views with gaps between them into FOLDER/gaps, ten
// views all around another scene into FOLDER/ring, and three wide-angle views turned far apart into
// FOLDER/wide.
#include "companions/samples/SampleScene.h"
#include "platform/FileStore.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr double kFieldOfView = 50.0;
// Keeps the scene within about 80 MB for the largest photos; they are then a little soft.
constexpr double kMaxPixelsPerDegree = 40.0;

constexpr int kRingPhotos = 10;
// A wide lens turned by 52 degrees a step, as a compact camera's widest setting.
constexpr double kWideFieldOfView = 80.0;

// Writes `views` of `scene` into `folder` (the file system's bytes) as <name>-1.jpg, <name>-2.jpg, ...
bool WriteSet(const QImage& scene, const scene::SceneGeometry& geometry, const std::string& folder,
              const std::string& name, const std::vector<scene::CameraView>& views, double fieldOfView = kFieldOfView)
{
    if (!QDir().mkpath(QFile::decodeName(folder.c_str())))
        return false;
    for (std::size_t i = 0; i < views.size(); ++i) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(92);
        if (!writer.write(scene::RenderView(scene, geometry, views[i])))
            return false;
        const QByteArray photo = scene::WithCameraExif(jpeg, scene::FocalLength35(fieldOfView), static_cast<int>(i));
        if (!platform::RealFileStore().ReplaceWhole(folder + "/" + name + "-" + std::to_string(i + 1) + ".jpg",
                                                    std::string_view(photo.constData(), photo.size())))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s FOLDER [WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }
    const int width = argc == 4 ? std::atoi(argv[2]) : 1200;
    const int height = argc == 4 ? std::atoi(argv[3]) : 900;
    if (width < 64 || height < 48 || width > 8000 || height > 6000) {
        std::fprintf(stderr, "%s: photo size out of range (64x48 to 8000x6000)\n", argv[0]);
        return 2;
    }

    scene::SceneGeometry geometry;
    geometry.halfHeight = 0.45;
    // As fine as the photos' centres, so the matcher sees the same detail the camera would.
    geometry.pixelsPerDegree
        = std::min(kMaxPixelsPerDegree, width / 2.0 / std::tan(kFieldOfView / 2.0 * 0.0174533) * 0.0174533);
    const QImage scene = scene::RenderScene(geometry);
    // Another scene, so that no photo of the ring overlaps the other sets.
    scene::SceneGeometry around = geometry;
    around.spanDegrees = 360.0;
    around.seed = 2;
    const QImage ring = scene::RenderScene(around);
    const std::string folder = argv[1];
    using scene::TurningCamera;
    if (!WriteSet(scene, geometry, folder, "view", TurningCamera(4, 0.35, width, height, kFieldOfView))
        || !WriteSet(scene, geometry, folder + "/gaps", "view", TurningCamera(3, -0.4, width, height, kFieldOfView))
        || !WriteSet(ring, around, folder + "/ring", "ring",
                     scene::CameraRing(kRingPhotos, width, height, kFieldOfView))
        || !WriteSet(ring, around, folder + "/wide", "wide",
                     TurningCamera(3, 0.35, width, height, kWideFieldOfView), kWideFieldOfView)) {
        std::fprintf(stderr, "%s: cannot write the photos into %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
