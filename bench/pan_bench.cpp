// What going round a full circle costs Glimmerpane: one repaint of the view after a drag step, for a
// 12000 x 1600 panorama seen at about one screen pixel per image pixel, as a full circle (drawn in
// two parts where its ends meet) and as a plain panorama (stopped at its edge); and the look for
// GPano in a file's first bytes, which opening any panorama pays.
//
//   build/bench/pan_bench
#include "codecs/JpegHeader.h"
#include "codecs/PanoramaXmp.h"
#include "companions/glimmerpane/CPanoramaView.h"
#include "tests/support/SamplePictures.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr int kWidth = 12000;
constexpr int kHeight = 1600;

// A ring of hues across, lighter downwards.
QImage RingPicture()
{
    QImage picture(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const double angle = 2 * M_PI * x / kWidth;
            line[x] = qRgb(static_cast<int>(128 + 100 * std::cos(angle)), static_cast<int>(128 + 100 * std::sin(angle)),
                           y * 255 / kHeight);
        }
    }
    return picture;
}

void BM_RepaintAfterADragStep(benchmark::State& state)
{
    static const QImage picture = RingPicture();
    glimmerpane::CPanoramaView view;
    view.resize(480, 500);
    view.SetPicture(picture.size(), picture, state.range(0) != 0);
    // Wheel notches at the left edge up to one screen pixel per image pixel.
    const QPointF left(0, 250);
    while (view.Transform().Scale() < 1) {
        QWheelEvent wheel(left, left, {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &wheel);
    }
    QImage screen(view.size(), QImage::Format_RGB32);
    // One long drag to and fro, 360 pixels each way from 180 left of the left edge: the full circle
    // shows its join half of the time, drawn in two parts; the plain panorama stops at its edge.
    QPoint at(240, 250);
    QTest::mousePress(&view, Qt::LeftButton, {}, at);
    at.rx() = 60;
    QTest::mouseMove(&view, at);
    int step = 36;
    double turned = 0;
    for (auto _ : state) {
        if (at.x() + step < 60 || at.x() + step > 420)
            step = -step;
        at.rx() += step;
        const double before = view.Transform().OffsetX();
        QTest::mouseMove(&view, at);
        turned += std::abs(view.Transform().OffsetX() - before);
        view.render(&screen);
    }
    QTest::mouseRelease(&view, Qt::LeftButton, {}, at);
    if (turned == 0)
        state.SkipWithError("the drag did not move the picture");
    state.SetLabel(state.range(0) ? "full circle" : "plain panorama");
}
BENCHMARK(BM_RepaintAfterADragStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_LookForAFullCircle(benchmark::State& state)
{
    // Our stitcher's layout: JFIF, EXIF, XMP; then the picture's own segments.
    const std::string packet
        = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
          "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
          "xmlns:GPano=\"http://ns.google.com/photos/1.0/panorama/\" GPano:ProjectionType=\"equirectangular\" "
          "GPano:UsePanoramaViewer=\"True\" GPano:CroppedAreaImageWidthPixels=\"12000\" "
          "GPano:CroppedAreaImageHeightPixels=\"1600\" GPano:FullPanoWidthPixels=\"12000\" "
          "GPano:FullPanoHeightPixels=\"6000\" GPano:CroppedAreaLeftPixels=\"0\" GPano:CroppedAreaTopPixels=\"2200\"/>"
          "</rdf:RDF></x:xmpmeta>"
        + std::string(2000, ' ') + "<?xpacket end=\"w\"?>";
    const std::string file = samples::AddXmp(
        samples::EncodeJpeg(samples::Photo(2000, 1000), {.orientation = 1}), packet);
    const std::string start = file.substr(0, 256 * 1024);
    for (auto _ : state) {
        const auto xmp = codecs::ReadPanoramaXmp(codecs::ScanJpegHeader(start).xmp);
        benchmark::DoNotOptimize(codecs::IsFullCircle(xmp, kWidth));
    }
}
BENCHMARK(BM_LookForAFullCircle)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char* argv[])
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
