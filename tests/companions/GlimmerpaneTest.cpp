#include "companions/glimmerpane/CPanoramaView.h"
#include "companions/glimmerpane/CViewerWindow.h"
#include "companions/glimmerpane/Swipe.h"
#include "companions/glimmerpane/ViewTransform.h"
#include "companions/glimmerpane/ViewerContent.h"
#include "companions/history/PanoramaHistoryFile.h"
#include "tests/support/SamplePictures.h"
#include "tests/support/TestSupport.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <future>

namespace {

using glimmerpane::ViewTransform;
using testing_support::TempDir;
using testing_support::WriteFile;

// A 2000 x 500 panorama in a 400 x 600 view: fitted, it is 400 x 100, centred at y 250.
ViewTransform Wide()
{
    ViewTransform transform;
    // The picture's size comes first, then the view's. The width decides the fit, as 400 / 2000 =
    // 0.2 is less than 600 / 500 = 1.2; the height left over is halved: (600 - 100) / 2 = 250.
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
    // Under (100, 300) lies image point (100 / 0.2, (300 - 250) / 0.2) = (500, 250). At scale 0.8
    // the offsets become 100 - 400 = -300 and 300 - 200 = 100. Both are within what the edge rules
    // allow, so no clamping moves the point.
    transform.ZoomAt(4, 100, 300);
    EXPECT_DOUBLE_EQ(transform.Scale(), 0.8);
    // Image point (500, 250) was under (100, 300) and still is.
    EXPECT_DOUBLE_EQ(500 * transform.Scale() + transform.OffsetX(), 100);
    EXPECT_DOUBLE_EQ(250 * transform.Scale() + transform.OffsetY(), 300);
}

// The factor is relative to the fitted scale of 0.2, while scale is the absolute result expected.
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

// A factor of 0.5 would give 0.1 and is held at 0.2; 1000 would give 200 and is held at 4. NaN has
// a row of its own because it fails every ordered comparison, so a clamp made of comparisons alone
// may let it through.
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
                             // The name becomes part of the test's name, where googletest wants
                             // letters and digits and no two alike.
                             return std::string(info.param.name);
                         });

TEST(ViewTransform, PanStopsAtTheEdges)
{
    auto transform = Wide();
    transform.ZoomAt(4, 0, 300);  // 1600 x 400 shown
    // Far more than the picture can move, so the edge and not the distance decides where it stops.
    transform.PanBy(+5000, 0);
    EXPECT_DOUBLE_EQ(transform.OffsetX(), 0);  // left edge at the view's left
    transform.PanBy(-5000, 0);
    // The offset is that of the picture's left edge: -1200 puts the right edge at -1200 + 1600 =
    // 400.
    EXPECT_DOUBLE_EQ(transform.OffsetX(), 400 - 1600);  // right edge at the view's right
    // 400 high in a 600 high view: stays centred whatever the drag.
    transform.PanBy(0, 77);
    // (600 - 400) / 2 = 100.
    EXPECT_DOUBLE_EQ(transform.OffsetY(), 100);
}

// Wide() as a full circle, zoomed at the view's left edge by `zoom`, then dragged by (dx, dy).
struct WrapCase {
    const char* name;
    bool fullCircle;
    double zoom;
    double dx;
    double dy;
    double offsetX;
    double offsetY;
};

class Wrap : public testing::TestWithParam<WrapCase> { };

TEST_P(Wrap, AFullCircleGoesRoundAndRoundOthersStop)
{
    auto transform = Wide();
    transform.SetFullCircle(GetParam().fullCircle);
    transform.ZoomAt(GetParam().zoom, 0, 300);
    transform.PanBy(GetParam().dx, GetParam().dy);
    EXPECT_DOUBLE_EQ(transform.OffsetX(), GetParam().offsetX);
    EXPECT_DOUBLE_EQ(transform.OffsetY(), GetParam().offsetY);
}

// Zoomed four times, the picture is 1600 x 400 in the 400 x 600 view; at most, 8000 x 2000.
INSTANTIATE_TEST_SUITE_P(Rows, Wrap,
                         testing::Values(
                             // The right end comes in from the left.
                             WrapCase{"PastTheLeftEdge", true, 4, 100, 0, -1500, 100},
                             // 500 past the right edge: the left end follows it.
                             WrapCase{"PastTheRightEdge", true, 4, -1700, 0, -100, 100},
                             WrapCase{"ManyTurns", true, 4, -5 * 1600 - 30, 0, -30, 100},
                             WrapCase{"OneWholeTurn", true, 4, 1600, 0, 0, 100},
                             // Up and down it stops at the edges, as any picture does.
                             WrapCase{"UpStops", true, 20, 0, -5000, 0, 600 - 2000},
                             WrapCase{"DownStops", true, 20, 0, 5000, 0, 0},
                             // Fitted, the whole circle stays in the view as it is.
                             WrapCase{"FittedStaysWhole", true, 1, 100, 0, 0, 250},
                             WrapCase{"NotAFullCircleStopsLeft", false, 4, 100, 0, 0, 100},
                             WrapCase{"NotAFullCircleStopsRight", false, 4, -1700, 0, 400 - 1600, 100}),
                         [](const testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

// The image column under view column `x`, counted round the circle.
double ColumnUnder(const ViewTransform& transform, double x, double imageWidth)
{
    const double column = std::fmod((x - transform.OffsetX()) / transform.Scale(), imageWidth);
    return column < 0 ? column + imageWidth : column;
}

TEST(ViewTransform, ZoomOverTheJoinKeepsThePointUnderTheFingers)
{
    auto transform = Wide();
    transform.SetFullCircle(true);
    transform.ZoomAt(4, 0, 300);
    transform.PanBy(100, 0);  // the join at x 100: the right end left of it, the left end right of it
    for (const double x : {50.0, 150.0}) {
        const double column = ColumnUnder(transform, x, 2000);
        transform.ZoomAt(1.25, x, 300);
        EXPECT_NEAR(ColumnUnder(transform, x, 2000), column, 1e-9) << x;
        EXPECT_LE(transform.OffsetX(), 0);
        EXPECT_GT(transform.OffsetX(), -2000 * transform.Scale());
    }
    // All the way out: the whole picture again, from its left edge.
    transform.ZoomAt(0.01, 50, 300);
    EXPECT_TRUE(transform.IsFitted());
    EXPECT_DOUBLE_EQ(transform.OffsetX(), 0);
}

TEST(ViewTransform, FittedStaysFittedWhenTheViewChanges)
{
    auto transform = Wide();
    // Still fitted, so the scale follows the new view: 800 / 2000 = 0.4.
    transform.SetSizes(2000, 500, 800, 600);
    EXPECT_DOUBLE_EQ(transform.Scale(), 0.4);
    // Doubles 0.4 to 0.8. The next view would fit at 1000 / 2000 = 0.5, so a scale of 0.8
    // afterwards shows that no new fit took place.
    transform.ZoomAt(2, 0, 0);
    transform.SetSizes(2000, 500, 1000, 600);
    EXPECT_DOUBLE_EQ(transform.Scale(), 0.8);  // zoomed in: the scale stays
}

TEST(ViewTransform, EmptyPictureMovesNothing)
{
    ViewTransform transform;
    // With a width of 0 there is no fitted scale to divide out. The transform then stays at scale
    // 1 and offset 0, and zooming and panning leave it there.
    transform.SetSizes(0, 500, 400, 600);
    transform.ZoomAt(2, 10, 10);
    transform.PanBy(10, 10);
    EXPECT_DOUBLE_EQ(transform.Scale(), 1);
    EXPECT_DOUBLE_EQ(transform.OffsetX(), 0);
}

// The first fields describe what lies in the folder, the last two the single page expected from
// it.
struct ContentCase {
    const char* name;
    const char* result;  // nullptr: no result file
    // Whether panorama.jpg exists; showsPanorama below is whether the page may use it. The two
    // differ after a failed or unreadable result.
    bool panorama;
    bool showsPanorama;
    const char* message;
};

class ContentChoice : public testing::TestWithParam<ContentCase> { };

// The history path is empty, so the outcome of the last job is the one page. The panorama file
// holds just "x": the choice goes by the file being there, and decoding is left to the window.
TEST_P(ContentChoice, FollowsTheResultFile)
{
    const auto& row = GetParam();
    TempDir folder;
    platform::PosixFileStore store;
    if (row.result)
        WriteFile(folder / "stitch-result.txt", row.result);
    if (row.panorama)
        WriteFile(folder / "panorama.jpg", "x");
    const auto content = glimmerpane::ChooseContent(store, folder.Path().string(), "");
    ASSERT_EQ(content.pages.size(), 1u);
    EXPECT_EQ(!content.pages[0].panoramaPath.empty(), row.showsPanorama);
    EXPECT_EQ(content.pages[0].message, row.message);
}

// No result file and an unreadable one are treated differently. Without a file, a panorama that is
// there is shown; with "fail", which is neither "ok" nor "failed", it is held back and the page
// says that the result could not be read.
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

// The tests fill a page by position: panorama path, message, saved path. The outer braces make the
// content, the inner ones its list of pages.
glimmerpane::ViewerContent OnePage(glimmerpane::ViewerPage page)
{
    return {{std::move(page)}};
}

// Counts the pages the window has shown since it was made: a panorama's preview comes from the
// loader's thread.
class PageWatch {
public:
    explicit PageWatch(const glimmerpane::CViewerWindow& window)
        : m_spy(&window, &glimmerpane::CViewerWindow::pageShown)
    {
    }
    // Waits for the next page shown.
    bool Shown()
    {
        const bool shown = !m_spy.isEmpty() || m_spy.wait(20000);
        if (!m_spy.isEmpty())
            m_spy.removeFirst();
        return shown;
    }
    // Pages shown since the last wait: each page is shown once.
    qsizetype Pending() const { return m_spy.count(); }

private:
    QSignalSpy m_spy;
};

// A wide JPEG panorama written with libjpeg.
void WritePanorama(const std::filesystem::path& path, int width, int height)
{
    WriteFile(path, samples::EncodeJpeg(samples::Photo(width, height)));
}

TEST(ViewerWindow, ShowsThePanoramaFittedAndZoomsAndFits)
{
    TempDir folder;
    WritePanorama(folder / "panorama.jpg", 4000, 1000);
    glimmerpane::CViewerWindow window(OnePage({(folder / "panorama.jpg").string(), {}, {}}));
    PageWatch page(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(page.Shown());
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

// A picture that goes once round: its colour turns through a circle of hues from the left edge to
// the right, so the right edge runs on into the left one without a step.
QRgb RingColour(double column, int width)
{
    const double angle = 2 * M_PI * column / width;
    return qRgb(static_cast<int>(std::lround(128 + 100 * std::cos(angle))),
                static_cast<int>(std::lround(128 + 100 * std::sin(angle))), 128);
}

std::string RingJpeg(int width, int height)
{
    std::vector<std::uint8_t> rgb;
    rgb.reserve(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QRgb colour = RingColour(x + 0.5, width);
            rgb.insert(rgb.end(), {std::uint8_t(qRed(colour)), std::uint8_t(qGreen(colour)), std::uint8_t(qBlue(colour))});
        }
    }
    return samples::EncodeJpeg(width, height, rgb, {.quality = 95});
}

struct DragCase {
    const char* name;
    bool fullCircle;
};

class DragPastTheEdge : public testing::TestWithParam<DragCase> { };

// On screen, not only in the numbers: after a drag past the left edge each column shows the
// picture's column the circle puts there, with no seam where its ends meet. Without its XMP the
// same picture stops at its edge.
TEST_P(DragPastTheEdge, GoesOnFromTheOtherSideOnlyForAFullCircle)
{
    constexpr int kWidth = 2000;
    TempDir folder;
    const std::string ring = RingJpeg(kWidth, 500);
    WriteFile(folder / "ring.jpg",
              GetParam().fullCircle ? samples::AddXmp(ring, "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                                                             "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                                                             "<rdf:Description xmlns:GPano='http://ns.google.com/photos/1.0/panorama/' "
                                                             "GPano:ProjectionType='equirectangular' "
                                                             "GPano:FullPanoWidthPixels='2000' "
                                                             "GPano:CroppedAreaImageWidthPixels='2000'/>"
                                                             "</rdf:RDF></x:xmpmeta>")
                                    : ring);
    glimmerpane::CViewerWindow window(OnePage({(folder / "ring.jpg").string(), {}, {}}));
    PageWatch page(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(page.Shown());
    auto* view = window.PanoramaView();
    ASSERT_NE(view, nullptr);

    // Zoomed in near the left edge, which goes a few pixels out of sight; then dragged 120 to the
    // right, so the join falls between two pixels.
    const QPointF nearLeft(10, view->height() / 2.0);
    QWheelEvent wheel(nearLeft, view->mapToGlobal(nearLeft), {}, QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    const ViewTransform& transform = view->Transform();
    const double before = transform.OffsetX();
    ASSERT_LT(before, 0);
    ASSERT_NE(before, std::round(before));
    const QPoint from(view->width() / 2, view->height() / 2);
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    QTest::mouseMove(view, from + QPoint(60, 0));
    QTest::mouseMove(view, from + QPoint(120, 0));
    QTest::mouseRelease(view, Qt::LeftButton, {}, from + QPoint(120, 0));
    const double shownWidth = kWidth * transform.Scale();
    EXPECT_DOUBLE_EQ(transform.OffsetX(), GetParam().fullCircle ? before + 120 - shownWidth : 0);

    const QImage shot = view->grab().toImage();
    const int row = shot.height() / 2;
    int wrong = 0;
    for (int x = 0; x < shot.width(); ++x) {
        const double column = ColumnUnder(transform, x + 0.5, kWidth);
        const QRgb expected = RingColour(column, kWidth);
        const QRgb shown = shot.pixel(x, row);
        const int difference = std::max({std::abs(qRed(shown) - qRed(expected)), std::abs(qGreen(shown) - qGreen(expected)),
                                         std::abs(qBlue(shown) - qBlue(expected))});
        if (difference > 8 && ++wrong <= 5)
            ADD_FAILURE() << "column " << x << " shows " << std::hex << shown << " for the picture's column " << column;
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, DragPastTheEdge, testing::Values(DragCase{"FullCircle", true}, DragCase{"NotAFullCircle", false}),
                         [](const testing::TestParamInfo<DragCase>& info) { return std::string(info.param.name); });

TEST(ViewerWindow, ShowsTheReason)
{
    glimmerpane::CViewerWindow window(OnePage({{}, "These photos do not overlap enough: a.jpg and b.jpg", {}}));
    window.show();
    // A page without a panorama has no view at all, so callers have to expect nullptr here.
    EXPECT_EQ(window.PanoramaView(), nullptr);
    EXPECT_EQ(window.Message(), "These photos do not overlap enough: a.jpg and b.jpg");
}

struct RefusedCase {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    const char* message;
};

class RefusedPanorama : public testing::TestWithParam<RefusedCase> { };

// Each is refused with a sentence, quickly: only a JPEG in a regular file is decoded.
TEST_P(RefusedPanorama, GivesASentence)
{
    TempDir folder;
    const auto path = folder / "panorama.jpg";
    GetParam().make(path);
    glimmerpane::CViewerWindow window(OnePage({path.string(), {}, {}}));
    PageWatch page(window);
    ASSERT_TRUE(page.Shown());
    EXPECT_EQ(window.PanoramaView(), nullptr);
    EXPECT_EQ(window.Message(), GetParam().message);
    QCoreApplication::processEvents();
    EXPECT_EQ(page.Pending(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RefusedPanorama,
    testing::Values(
        RefusedCase{"NotAPicture", [](const auto& path) { WriteFile(path, "not a jpeg"); },
                    glimmerpane::kUnreadablePanorama},
        RefusedCase{"Truncated",
                    [](const auto& path) {
                        const std::string jpeg = samples::EncodeJpeg(samples::Photo(800, 200));
                        WriteFile(path, jpeg.substr(0, jpeg.size() * 2 / 3));
                    },
                    glimmerpane::kDamagedPanorama},
        // Qt's SVG reader took most of a minute over one of these.
        RefusedCase{"SvgNamedJpg",
                    [](const auto& path) {
                        WriteFile(path, "<svg xmlns='http://www.w3.org/2000/svg' width='30000' height='30000'>"
                                        "<rect width='30000' height='30000'/></svg>");
                    },
                    glimmerpane::kUnreadablePanorama},
        RefusedCase{"PngNamedJpg", [](const auto& path) { WriteFile(path, samples::EncodePng(samples::Photo(400, 100))); },
                    glimmerpane::kUnreadablePanorama},
        // A history entry that became a FIFO: nothing ever writes to it.
        RefusedCase{"Fifo", [](const auto& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
                    glimmerpane::kUnreadablePanorama},
        RefusedCase{"Gone", [](const auto&) {}, glimmerpane::kUnreadablePanorama},
        // 704 valid scans of a megapixel: more work than a file of its size may cost.
        RefusedCase{"ScanBomb",
                    [](const auto& path) {
                        WriteFile(path, samples::EncodeJpeg(samples::Photo(1024, 1024),
                                                             {.colour = samples::JpegOptions::Colour::Grey, .everyScan = true}));
                    },
                    glimmerpane::kUnreadablePanorama}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

struct Delivered {
    std::vector<quint64> previews;
    std::vector<quint64> details;
    glimmerpane::OpenResult result = glimmerpane::OpenResult::kUnreadable;
    QSize fullSize;
    QImage preview;
    QImage detail;
};

void Watch(glimmerpane::PanoramaLoader& loader, Delivered& delivered)
{
    QObject::connect(&loader, &glimmerpane::PanoramaLoader::previewReady,
                     [&delivered](quint64 request, glimmerpane::OpenResult result, QSize fullSize, QImage preview) {
                         delivered.previews.push_back(request);
                         delivered.result = result;
                         delivered.fullSize = fullSize;
                         delivered.preview = preview;
                     });
    QObject::connect(&loader, &glimmerpane::PanoramaLoader::detailReady, [&delivered](quint64 request, QImage detail) {
        delivered.details.push_back(request);
        delivered.detail = detail;
    });
}

TEST(PanoramaLoader, PreviewFirstFullDetailLater)
{
    TempDir folder;
    WritePanorama(folder / "panorama.jpg", 10000, 2000);
    glimmerpane::PanoramaLoader loader;
    Delivered delivered;
    Watch(loader, delivered);
    const quint64 request = loader.Load((folder / "panorama.jpg").string(), QSize(480, 640));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delivered.details.empty(); }, 60000));
    EXPECT_EQ(delivered.previews, std::vector<quint64>{request});
    EXPECT_EQ(delivered.result, glimmerpane::OpenResult::kOpened);
    EXPECT_EQ(delivered.fullSize, QSize(10000, 2000));
    EXPECT_EQ(delivered.preview.size(), QSize(480, 96));
    EXPECT_EQ(delivered.details, std::vector<quint64>{request});
    EXPECT_EQ(delivered.detail.size(), QSize(10000, 2000));
}

// One decode at a time: a new panorama stops the one under way, whose results never come; closing
// stops it too and waits for it, and what it had found is dropped.
TEST(PanoramaLoader, ANewPanoramaOrClosingStopsTheDecodeUnderWay)
{
    TempDir folder;
    WritePanorama(folder / "big.jpg", 8000, 2000);
    WritePanorama(folder / "small.jpg", 800, 200);
    Delivered delivered;
    quint64 second = 0;
    {
        glimmerpane::PanoramaLoader loader;
        Watch(loader, delivered);
        loader.Load((folder / "big.jpg").string(), QSize(480, 640));
        second = loader.Load((folder / "small.jpg").string(), QSize(480, 640));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !delivered.previews.empty(); }, 20000));
        QTest::qWait(100);
        EXPECT_EQ(delivered.previews, std::vector<quint64>{second});
        EXPECT_EQ(delivered.fullSize, QSize(800, 200));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !delivered.details.empty(); }, 20000));
        loader.Load((folder / "big.jpg").string(), QSize(480, 640));
    }
    QTest::qWait(200);
    EXPECT_EQ(delivered.previews, std::vector<quint64>{second});
    EXPECT_EQ(delivered.details, std::vector<quint64>{second});
}


// A FIFO in the result file's place is never waited on: nothing writes to it.
TEST(ContentChoice, ResultFileThatIsAFifoDoesNotHang)
{
    TempDir folder;
    const auto fifo = folder / "stitch-result.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WriteFile(folder / "panorama.jpg", "x");
    platform::PosixFileStore store;
    // Runs on a thread of its own so that a hang can be timed: opening a FIFO for reading blocks
    // until a writer comes.
    auto choosing = std::async(std::launch::async, [&] { return glimmerpane::ChooseContent(store, folder.Path().string(), ""); });
    if (choosing.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Lets the blocked open go on, so that the test can end.
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        close(writer);
        FAIL() << "waited on the FIFO";
    }
    const auto content = choosing.get();
    // The FIFO counts as a result that could not be read, not as a missing one, so the panorama
    // beside it is not shown.
    EXPECT_TRUE(content.pages[0].panoramaPath.empty());
    EXPECT_EQ(content.pages[0].message, "The stitcher's result could not be read: stitch the photos again");
}

// The last job's outcome first, then the saved panoramas newest first: the one the last job saved
// once, panoramas that are gone left out.
TEST(ContentChoice, ListsTheSavedPanoramasNewestFirst)
{
    TempDir folder;
    platform::PosixFileStore store;
    const std::string history = (folder / "data/panoramas").string();
    auto saved = [&](const std::string& name) {
        WriteFile(folder / name, "x");
        EXPECT_TRUE(companions::AddToPanoramaHistory(store, history, (folder / name).string()));
        return (folder / name).string();
    };
    const std::string first = saved("a-b.jpg");
    const std::string gone = saved("gone.jpg");
    const std::string second = saved("a-b (2).jpg");
    const std::string third = saved("a-b (3).jpg");
    std::filesystem::remove(gone);
    WriteFile(folder / "panorama.jpg", "x");

    WriteFile(folder / "stitch-result.txt", "ok\nThe panorama is ready\n" + third + "\n");
    auto content = glimmerpane::ChooseContent(store, folder.Path().string(), history);
    ASSERT_EQ(content.pages.size(), 3u);
    // The saved file itself, not the program folder's copy of it.
    EXPECT_EQ(content.pages[0].panoramaPath, third);
    EXPECT_EQ(content.pages[0].savedPath, third);
    EXPECT_EQ(content.pages[1].panoramaPath, second);
    EXPECT_EQ(content.pages[1].savedPath, second);
    EXPECT_EQ(content.pages[2].panoramaPath, first);

    // After a failed job: its reason, then every saved panorama.
    WriteFile(folder / "stitch-result.txt", "failed\nStitching stopped\n");
    content = glimmerpane::ChooseContent(store, folder.Path().string(), history);
    ASSERT_EQ(content.pages.size(), 4u);
    EXPECT_EQ(content.pages[0].message, "Stitching stopped");
    EXPECT_EQ(content.pages[1].panoramaPath, third);
    EXPECT_EQ(content.pages[3].panoramaPath, first);
}

struct SwipeCase {
    const char* name;
    // In pixels, negative to the left.
    double dx;
    double dy;
    glimmerpane::SwipeDirection direction;
};

class SwipeKind : public testing::TestWithParam<SwipeCase> { };

TEST_P(SwipeKind, IsToldFromTapsAndDrags)
{
    // A 480-pixel-wide view: a swipe covers at least 80 pixels sideways.
    EXPECT_EQ(glimmerpane::ClassifySwipe(GetParam().dx, GetParam().dy, 480), GetParam().direction);
}

// The limit is inclusive: 80 pixels count and 79 do not. Steep shows that being wider than high is
// not enough, as 120 up or down against 200 sideways (0.6) is no swipe, while 10 against 200 is
// one.
INSTANTIATE_TEST_SUITE_P(Rows, SwipeKind,
                         testing::Values(SwipeCase{"Left", -200, 10, glimmerpane::SwipeDirection::Left},
                                         SwipeCase{"Right", 200, -10, glimmerpane::SwipeDirection::Right},
                                         SwipeCase{"JustFarEnough", -80, 0, glimmerpane::SwipeDirection::Left},
                                         // A tap, a wobble, a drag mostly up or down.
                                         SwipeCase{"Tap", 0, 0, glimmerpane::SwipeDirection::None},
                                         SwipeCase{"TooShort", 79, 0, glimmerpane::SwipeDirection::None},
                                         SwipeCase{"Steep", 200, 120, glimmerpane::SwipeDirection::None},
                                         SwipeCase{"NotANumber", std::numeric_limits<double>::quiet_NaN(), 0,
                                                   glimmerpane::SwipeDirection::None}),
                         [](const testing::TestParamInfo<SwipeCase>& info) { return std::string(info.param.name); });

// Finds the label by the text it shows, passing over hidden ones. isVisibleTo asks whether it
// would be visible with the window shown, so the answer does not hang on the window itself. Gives
// nullptr if no label matches.
QLabel* MessageLabel(const glimmerpane::CViewerWindow& window)
{
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&window) && label->text() == window.Message())
            return label;
    }
    return nullptr;
}

// Names in a reason are shown as they are: markup is not followed (an <img> would be read, a
// FIFO or /dev/zero without end), invisible controls are shown, not obeyed.
TEST(ViewerWindow, ShowsNamesInTheReasonAsTheyAre)
{
    TempDir folder;
    WriteFile(folder / "big.png", samples::EncodePng(samples::Photo(400, 400)));
    const std::string image = "A photo could not be read: <img src=" + (folder / "big.png").string() + ">.jpg";
    glimmerpane::CViewerWindow markup(OnePage({{}, image, {}}));
    markup.show();
    EXPECT_EQ(markup.Message().toStdString(), image);
    const QLabel* label = MessageLabel(markup);
    ASSERT_NE(label, nullptr);
    // Drawn as an image, the reason would be at least 400 pixels high.
    EXPECT_LT(label->heightForWidth(label->width()), 300);

    const struct {
        const char* reason;
        const char* shown;
    } rows[] = {
        {"A photo could not be read: \xe2\x80\xaegpj.exe", "A photo could not be read: <U+202E>gpj.exe"},
        {"These photos do not overlap enough: a\xc2\x85.jpg and b\xe2\x80\xa8.jpg",
         "These photos do not overlap enough: a<U+0085>.jpg and b<U+2028>.jpg"},
        {"A photo could not be read: <font size=40>x</font>.jpg", "A photo could not be read: <font size=40>x</font>.jpg"},
    };
    for (const auto& row : rows) {
        glimmerpane::CViewerWindow window(OnePage({{}, row.reason, {}}));
        EXPECT_EQ(window.Message().toStdString(), row.shown);
    }
}

TEST(ViewerWindow, SaysWhereThePanoramaWasSaved)
{
    TempDir folder;
    WritePanorama(folder / "panorama.jpg", 800, 200);
    // The 300 letters make the folder too wide for the window, which forces it to be shortened. No
    // such file is created: the saved path is text to show, and the picture comes from the
    // panorama path.
    const std::string longFolder = "/home/ann/Pictures/" + std::string(300, 'x') + "/holiday/day-2";
    glimmerpane::CViewerWindow window(
        OnePage({(folder / "panorama.jpg").string(), {}, longFolder + "/view-1-view-4 (2).jpg"}));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The file name stands on the first line and its folder on the second, so the name is kept
    // whole however long the folder is.
    const QStringList lines = window.SavedPlace().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "view-1-view-4 (2).jpg");
    // The folder keeps its start and its end, and fits the window.
    EXPECT_TRUE(lines[1].startsWith("/home/ann/")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith("/holiday/day-2")) << lines[1].toStdString();
    // Measured in the window's own font, as the same text has another width in another font.
    EXPECT_LE(window.fontMetrics().horizontalAdvance(lines[1]), window.width());

    // No saved file (a stitcher of other makers), nothing said.
    glimmerpane::CViewerWindow unsaved(OnePage({(folder / "panorama.jpg").string(), {}, {}}));
    EXPECT_EQ(unsaved.SavedPlace(), "");
}

// Finds a button by its exact text. Hidden buttons are found too, so a caller can check that one
// is hidden; nullptr means there is none.
QPushButton* Button(const glimmerpane::CViewerWindow& window, const char* text)
{
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Drags from the widget's centre in two moves and releases at the full distance. In a widget 480
// wide, 200 pixels either way stay inside it. The events are processed at the end so that work put
// off by the release, such as a change of page, is done before the caller looks.
void Swipe(QWidget* widget, int dx)
{
    const QPoint from(widget->width() / 2, widget->height() / 2);
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    QTest::mouseMove(widget, from + QPoint(dx / 2, 0));
    QTest::mouseMove(widget, from + QPoint(dx, 0));
    QTest::mouseRelease(widget, Qt::LeftButton, {}, from + QPoint(dx, 0));
    QApplication::processEvents();
}

// The last job failed; two panoramas were saved before it.
struct BrowsingFixture : testing::Test {
    BrowsingFixture()
    {
        WritePanorama(folder / "new.jpg", 1600, 400);
        WritePanorama(folder / "old.jpg", 1200, 400);
        // In the order the window steps through them: the reason first, then the newer panorama,
        // then the older one. A saved panorama is shown from the place it was saved to, so both
        // paths are the same.
        content.pages = {{{}, "Stitching stopped", {}},
                         {(folder / "new.jpg").string(), {}, (folder / "new.jpg").string()},
                         {(folder / "old.jpg").string(), {}, (folder / "old.jpg").string()}};
    }
    // The first line of the saved place, which is the file name; empty on the page with the
    // reason, which has no saved file.
    QString ShownName(const glimmerpane::CViewerWindow& window)
    {
        return window.SavedPlace().section(QLatin1Char('\n'), 0, 0);
    }

    TempDir folder;
    glimmerpane::ViewerContent content;
};

TEST_F(BrowsingFixture, ButtonsStepThroughTheSavedPanoramas)
{
    glimmerpane::CViewerWindow window(content);
    PageWatch page(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QPushButton* newer = Button(window, "Newer");
    QPushButton* older = Button(window, "Older");
    ASSERT_TRUE(newer && older);
    EXPECT_EQ(window.Message(), "Stitching stopped");
    EXPECT_EQ(window.SavedPlace(), "");
    EXPECT_FALSE(newer->isEnabled());

    QTest::mouseClick(older, Qt::LeftButton);
    ASSERT_TRUE(page.Shown());
    ASSERT_NE(window.PanoramaView(), nullptr);
    EXPECT_EQ(ShownName(window), "new.jpg");
    EXPECT_TRUE(window.PanoramaView()->Transform().IsFitted());
    EXPECT_EQ(window.PanoramaView()->Transform().Scale(), window.PanoramaView()->width() / 1600.0);
    QTest::mouseClick(older, Qt::LeftButton);
    ASSERT_TRUE(page.Shown());
    EXPECT_EQ(ShownName(window), "old.jpg");
    EXPECT_FALSE(older->isEnabled());
    QTest::mouseClick(newer, Qt::LeftButton);
    QTest::mouseClick(newer, Qt::LeftButton);
    EXPECT_EQ(window.Message(), "Stitching stopped");
}

TEST_F(BrowsingFixture, SwipesStepWhenFittedAndZoomedPicturesPan)
{
    glimmerpane::CViewerWindow window(content);
    PageWatch page(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Over the reason too.
    Swipe(window.findChild<QLabel*>(), -200);
    ASSERT_TRUE(page.Shown());
    ASSERT_NE(window.PanoramaView(), nullptr);
    EXPECT_EQ(ShownName(window), "new.jpg");
    Swipe(window.PanoramaView(), -200);
    ASSERT_TRUE(page.Shown());
    EXPECT_EQ(ShownName(window), "old.jpg");
    Swipe(window.PanoramaView(), -200);  // the oldest stays
    EXPECT_EQ(ShownName(window), "old.jpg");
    Swipe(window.PanoramaView(), 200);
    ASSERT_TRUE(page.Shown());
    EXPECT_EQ(ShownName(window), "new.jpg");

    // Zoomed in, the same movement pans the picture.
    auto* view = window.PanoramaView();
    const QPointF centre(view->width() / 2.0, view->height() / 2.0);
    QWheelEvent wheel(centre, view->mapToGlobal(centre), {}, QPoint(0, 480), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    const double before = view->Transform().OffsetX();
    Swipe(view, -100);
    EXPECT_EQ(window.PanoramaView(), view);
    EXPECT_EQ(ShownName(window), "new.jpg");
    EXPECT_DOUBLE_EQ(view->Transform().OffsetX(), before - 100);
}

// Names are the file system's bytes: a program folder under a prefix with a Latin-1 byte and a
// saved panorama whose name is not UTF-8 both open, and such bytes are shown by their values.
TEST(ViewerWindow, OpensAndShowsNamesThatAreNotUtf8)
{
    TempDir root;
    const std::filesystem::path folder = root / "caf\xe9";
    std::filesystem::create_directory(folder);
    WritePanorama(folder / "panorama.jpg", 800, 200);
    const std::string saved = (folder / "\xff\xfe-pano.jpg").string();
    WritePanorama(saved, 1200, 300);
    platform::PosixFileStore store;
    const std::string history = (root / "data/panoramas").string();
    ASSERT_TRUE(companions::AddToPanoramaHistory(store, history, saved));

    glimmerpane::CViewerWindow window(glimmerpane::ChooseContent(store, folder.string(), history));
    PageWatch page(window);
    window.show();
    ASSERT_TRUE(page.Shown());
    ASSERT_NE(window.PanoramaView(), nullptr);
    EXPECT_EQ(window.PanoramaView()->Transform().Scale(), window.PanoramaView()->width() / 800.0);

    QTest::mouseClick(Button(window, "Older"), Qt::LeftButton);
    ASSERT_TRUE(page.Shown());
    ASSERT_NE(window.PanoramaView(), nullptr) << window.Message().toStdString();
    EXPECT_EQ(window.PanoramaView()->Transform().Scale(), window.PanoramaView()->width() / 1200.0);
    const QStringList lines = window.SavedPlace().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "\\xFF\\xFE-pano.jpg");
    EXPECT_TRUE(lines[1].endsWith("/caf\\xE9")) << lines[1].toStdString();
}

TEST(ViewerWindow, NoStepButtonsWithoutEarlierPanoramas)
{
    glimmerpane::CViewerWindow window(OnePage({{}, "Pick at least two photos", {}}));
    window.show();
    // With a single page the step buttons exist but are hidden, so Button finds them and the
    // pointer can be used.
    EXPECT_FALSE(Button(window, "Newer")->isVisible());
    EXPECT_FALSE(Button(window, "Older")->isVisible());
    EXPECT_TRUE(Button(window, "Close")->isVisible());
}

}  // namespace
