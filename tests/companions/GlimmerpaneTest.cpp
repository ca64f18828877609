#include "companions/glimmerpane/CPanoramaView.h"
#include "companions/glimmerpane/CViewerWindow.h"
#include "tests/support/SampleImages.h"
#include "tests/support/TestSupport.h"
#include "companions/glimmerpane/ViewTransform.h"
#include "companions/glimmerpane/ViewerContent.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

using glimmerpane::ViewTransform;
using testing_support::TempDir;
using testing_support::WriteFile;

// A 2000 x 500 panorama in a 400 x 600 view: fitted, it is 400 x 100, centred at y 250.
ViewTransform Wide()
{
    ViewTransform transform;
    transform.SetSizes(2000, 500, 400, 600);
    return transform;
}

TEST(ViewTransform, FitsAndCentres)
{
    const auto transform = Wide();
    EXPECT_DOUBLE_EQ(transform.Scale(), 0.2);
    EXPECT_DOUBLE_EQ(transform.OffsetX(), 0);
    EXPECT_DOUBLE_EQ(transform.OffsetY(), 250);
    EXPECT_TRUE(transform.IsFitted());
}

TEST(ViewTransform, ZoomKeepsThePointUnderTheFingers)
{
    auto transform = Wide();
    transform.ZoomAt(4, 100, 300);
    EXPECT_DOUBLE_EQ(transform.Scale(), 0.8);
    // Image point (500, 250) was under (100, 300) and still is.
    EXPECT_DOUBLE_EQ(500 * transform.Scale() + transform.OffsetX(), 100);
    EXPECT_DOUBLE_EQ(250 * transform.Scale() + transform.OffsetY(), 300);
}

struct ZoomCase {
    const char* name;
    double factor;
    double scale;
};

class ZoomLimits : public testing::TestWithParam<ZoomCase> { };

TEST_P(ZoomLimits, KeepTheScaleBetweenFittedAndFourTimes)
{
    auto transform = Wide();
    transform.ZoomAt(GetParam().factor, 200, 300);
    EXPECT_DOUBLE_EQ(transform.Scale(), GetParam().scale);
}

INSTANTIATE_TEST_SUITE_P(Rows, ZoomLimits,
                         testing::Values(
                             // Out from fitted: stays fitted.
                             ZoomCase{"OutOfFit", 0.5, 0.2},
                             // Far in: four screen pixels per image pixel at most.
                             ZoomCase{"FarIn", 1000, 4.0},
                             // Garbage from a gesture changes nothing.
                             ZoomCase{"Zero", 0, 0.2}, ZoomCase{"Negative", -2, 0.2},
                             ZoomCase{"NotANumber", std::numeric_limits<double>::quiet_NaN(), 0.2},
                             ZoomCase{"Infinite", std::numeric_limits<double>::infinity(), 0.2}),
                         [](const testing::TestParamInfo<ZoomCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ViewTransform, PanStopsAtTheEdges)
{
    auto transform = Wide();
    transform.ZoomAt(4, 0, 300);  // 1600 x 400 shown
    transform.PanBy(+5000, 0);
    EXPECT_DOUBLE_EQ(transform.OffsetX(), 0);  // left edge at the view's left
    transform.PanBy(-5000, 0);
    EXPECT_DOUBLE_EQ(transform.OffsetX(), 400 - 1600);  // right edge at the view's right
    // 400 high in a 600 high view: stays centred whatever the drag.
    transform.PanBy(0, 77);
    EXPECT_DOUBLE_EQ(transform.OffsetY(), 100);
}

TEST(ViewTransform, FittedStaysFittedWhenTheViewChanges)
{
    auto transform = Wide();
    transform.SetSizes(2000, 500, 800, 600);
    EXPECT_DOUBLE_EQ(transform.Scale(), 0.4);
    transform.ZoomAt(2, 0, 0);
    transform.SetSizes(2000, 500, 1000, 600);
    EXPECT_DOUBLE_EQ(transform.Scale(), 0.8);  // zoomed in: the scale stays
}

TEST(ViewTransform, EmptyPictureMovesNothing)
{
    ViewTransform transform;
    transform.SetSizes(0, 500, 400, 600);
    transform.ZoomAt(2, 10, 10);
    transform.PanBy(10, 10);
    EXPECT_DOUBLE_EQ(transform.Scale(), 1);
    EXPECT_DOUBLE_EQ(transform.OffsetX(), 0);
}

struct ContentCase {
    const char* name;
    const char* result;  // nullptr: no result file
    bool panorama;
    bool showsPanorama;
    const char* message;
};

class ContentChoice : public testing::TestWithParam<ContentCase> { };

TEST_P(ContentChoice, FollowsTheResultFile)
{
    const auto& row = GetParam();
    TempDir folder;
    if (row.result)
        WriteFile(folder / "stitch-result.txt", row.result);
    if (row.panorama)
        WriteFile(folder / "panorama.jpg", "x");
    const auto content = glimmerpane::ChooseContent(folder.Path().string());
    EXPECT_EQ(!content.panoramaPath.empty(), row.showsPanorama);
    EXPECT_EQ(content.message, row.message);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ContentChoice,
    testing::Values(
        ContentCase{"Success", "ok\n", true, true, ""},
        ContentCase{"Failed", "failed\nPick at least two photos\n", false, false, "Pick at least two photos"},
        // A panorama of an earlier job is not shown after a failed one.
        ContentCase{"FailedWithOldPanorama", "failed\nStitching stopped\n", true, false, "Stitching stopped"},
        ContentCase{"SuccessWithoutPanorama", "ok\n", false, false,
                    "The panorama is missing: stitch the photos again"},
        ContentCase{"NoResultButPanorama", nullptr, true, true, ""},
        ContentCase{"Nothing", nullptr, false, false,
                    "No panorama yet: tap Select Image and pick overlapping photos"},
        ContentCase{"Unreadable", "fail", true, false,
                    "The stitcher's result could not be read: stitch the photos again"}),
    [](const testing::TestParamInfo<ContentCase>& info) { return std::string(info.param.name); });

// A wide JPEG panorama written with libjpeg.
void WritePanorama(const std::filesystem::path& path, int width, int height)
{
    WriteFile(path, samples::EncodeJpeg({.width = width, .height = height}));
}

TEST(ViewerWindow, ShowsThePanoramaFittedAndZoomsAndFits)
{
    TempDir folder;
    WritePanorama(folder / "panorama.jpg", 4000, 1000);
    glimmerpane::CViewerWindow window({(folder / "panorama.jpg").string(), {}});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.size(), QSize(480, 640));
    auto* view = window.PanoramaView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->Transform().IsFitted());
    EXPECT_TRUE(window.Message().isEmpty());

    // The picture is drawn: a band across the middle, black above it.
    const QImage shot = view->grab().toImage();
    const QRgb middle = shot.pixel(shot.width() / 2, shot.height() / 2);
    EXPECT_NE(middle, qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(shot.width() / 2, 2), qRgb(0, 0, 0));

    // Two notches of the wheel zoom in; a double tap fits again.
    const QPointF centre(view->width() / 2.0, view->height() / 2.0);
    QWheelEvent wheel(centre, view->mapToGlobal(centre), {}, QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    EXPECT_NEAR(view->Transform().Scale(), view->Transform().FitScale() * 1.5625, 1e-9);
    // A drag to the right moves the picture right.
    const double before = view->Transform().OffsetX();
    QTest::mousePress(view, Qt::LeftButton, {}, centre.toPoint());
    QTest::mouseMove(view, centre.toPoint() + QPoint(60, 0));
    QTest::mouseRelease(view, Qt::LeftButton, {}, centre.toPoint() + QPoint(60, 0));
    EXPECT_DOUBLE_EQ(view->Transform().OffsetX(), before + 60);
    QTest::mouseDClick(view, Qt::LeftButton, {}, centre.toPoint());
    EXPECT_TRUE(view->Transform().IsFitted());
}

TEST(ViewerWindow, ShowsTheReason)
{
    glimmerpane::CViewerWindow window({{}, "These photos do not overlap enough: a.jpg and b.jpg"});
    window.show();
    EXPECT_EQ(window.PanoramaView(), nullptr);
    EXPECT_EQ(window.Message(), "These photos do not overlap enough: a.jpg and b.jpg");
}

TEST(ViewerWindow, PanoramaThatDoesNotDecodeGivesASentence)
{
    TempDir folder;
    WriteFile(folder / "panorama.jpg", "not a jpeg");
    glimmerpane::CViewerWindow window({(folder / "panorama.jpg").string(), {}});
    EXPECT_EQ(window.PanoramaView(), nullptr);
    EXPECT_EQ(window.Message(), glimmerpane::kUnreadablePanorama);
}

TEST(ViewerWindow, TruncatedPanoramaIsCalledDamaged)
{
    TempDir folder;
    const std::string jpeg = samples::EncodeJpeg({.width = 800, .height = 200});
    WriteFile(folder / "panorama.jpg", jpeg.substr(0, jpeg.size() * 2 / 3));
    glimmerpane::CViewerWindow window({(folder / "panorama.jpg").string(), {}});
    EXPECT_EQ(window.PanoramaView(), nullptr);
    EXPECT_EQ(window.Message(), glimmerpane::kDamagedPanorama);
}

TEST(PanoramaImage, ScanBombIsRefused)
{
    TempDir folder;
    WriteFile(folder / "panorama.jpg",
              samples::EncodeJpeg({.width = 1024,
                                   .height = 1024,
                                   .colour = samples::JpegOptions::Colour::Grey,
                                   .everyScan = true}));
    glimmerpane::PanoramaImage image;
    EXPECT_EQ(image.Open(QString::fromStdString((folder / "panorama.jpg").string()), QSize(480, 640)),
              glimmerpane::PanoramaImage::OpenResult::kUnreadable);
}

// The detail decode outlives the object that started it; its result is dropped, not delivered
// to freed memory.
TEST(PanoramaImage, ClosingDuringTheDetailDecodeDropsIt)
{
    TempDir folder;
    WritePanorama(folder / "panorama.jpg", 6000, 1500);
    int delivered = 0;
    {
        glimmerpane::PanoramaImage image;
        QObject::connect(&image, &glimmerpane::PanoramaImage::detailReady, [&delivered] { ++delivered; });
        ASSERT_EQ(image.Open(QString::fromStdString((folder / "panorama.jpg").string()), QSize(480, 640)),
                  glimmerpane::PanoramaImage::OpenResult::kOpened);
    }
    QTest::qWait(500);
    EXPECT_EQ(delivered, 0);
}

TEST(PanoramaImage, PreviewAtOnceFullDetailLater)
{
    TempDir folder;
    WritePanorama(folder / "panorama.jpg", 10000, 2000);
    glimmerpane::PanoramaImage image;
    QSignalSpy ready(&image, &glimmerpane::PanoramaImage::detailReady);
    ASSERT_EQ(image.Open(QString::fromStdString((folder / "panorama.jpg").string()), QSize(480, 640)),
              glimmerpane::PanoramaImage::OpenResult::kOpened);
    EXPECT_EQ(image.FullSize(), QSize(10000, 2000));
    EXPECT_LE(image.Preview().width(), 480);
    ASSERT_TRUE(ready.wait(60000));
    EXPECT_EQ(image.Detail().size(), QSize(10000, 2000));
}

}  // namespace
