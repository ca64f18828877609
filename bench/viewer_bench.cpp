// Glimmerpane stepping through ten large panoramas with "Older", as a person would: the longest
// time the GUI thread did not answer (a 5 ms timer's longest gap), the time until each page shows
// its preview or its reason, the whole run, and the peak resident memory.
//
//   build/bench/viewer_bench [edge]    (default 30000: ten 30000 x 30000 JPEGs)
//
// One JPEG of edge x edge (a smooth gradient, so it stays small on disk) is written once into
// $TMPDIR/vistaloom-viewer-bench and linked under ten names; later runs reuse it.
#include "companions/glimmerpane/CViewerWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace {

namespace fs = std::filesystem;

constexpr int kPanoramas = 10;

bool WriteGradientJpeg(const fs::path& path, int edge)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    jpeg_compress_struct encoder {};
    jpeg_error_mgr errors {};
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    jpeg_stdio_dest(&encoder, file);
    encoder.image_width = static_cast<JDIMENSION>(edge);
    encoder.image_height = static_cast<JDIMENSION>(edge);
    encoder.input_components = 3;
    encoder.in_color_space = JCS_RGB;
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, 85, TRUE);
    jpeg_start_compress(&encoder, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(edge) * 3);
    while (encoder.next_scanline < encoder.image_height) {
        const int y = static_cast<int>(encoder.next_scanline);
        for (int x = 0; x < edge; ++x) {
            row[x * 3] = static_cast<JSAMPLE>(x * 255 / edge);
            row[x * 3 + 1] = static_cast<JSAMPLE>(y * 255 / edge);
            row[x * 3 + 2] = 128;
        }
        JSAMPROW rows[] = { row.data() };
        jpeg_write_scanlines(&encoder, rows, 1);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    return std::fclose(file) == 0;
}

QPushButton* Button(QWidget& window, const QString& text)
{
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

long PeakResidentMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const int edge = argc > 1 ? std::max(16, std::atoi(argv[1])) : 30000;
    const fs::path folder = fs::temp_directory_path() / "vistaloom-viewer-bench";
    fs::create_directories(folder);
    const fs::path original = folder / ("gradient-" + std::to_string(edge) + ".jpg");
    if (!fs::exists(original)) {
        std::printf("writing %s ...\n", original.c_str());
        if (!WriteGradientJpeg(original, edge)) {
            std::fprintf(stderr, "cannot write %s\n", original.c_str());
            return 1;
        }
    }
    glimmerpane::ViewerContent content;
    for (int i = 0; i < kPanoramas; ++i) {
        const fs::path link = folder / ("pano-" + std::to_string(edge) + "-" + std::to_string(i) + ".jpg");
        std::error_code ignored;
        fs::remove(link, ignored);
        fs::create_hard_link(original, link);
        content.pages.push_back({ link.string(), {}, link.string() });
    }
    std::printf("%d JPEGs of %d x %d, %.1f MB each\n", kPanoramas, edge, edge, fs::file_size(original) / 1e6);

    QElapsedTimer clock;
    clock.start();
    qint64 lastBeat = 0;
    qint64 longestStall = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestStall = std::max(longestStall, now - lastBeat);
        lastBeat = now;
    });
    heartbeat.start(5);

    auto* window = new glimmerpane::CViewerWindow(content);
    int shown = 0;
    QObject::connect(window, &glimmerpane::CViewerWindow::pageShown, [&shown] { ++shown; });
    window->show();
    QPushButton* older = Button(*window, QStringLiteral("Older"));
    for (int page = 0; page < kPanoramas; ++page) {
        const qint64 start = clock.elapsed();
        if (page > 0)
            older->click();
        while (shown <= page)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        std::printf("page %2d: shown after %6lld ms (%s)\n", page + 1, clock.elapsed() - start,
                    window->PanoramaView() ? "picture" : qPrintable(window->Message()));
    }
    const qint64 closing = clock.elapsed();
    delete window;
    const qint64 closed = clock.elapsed();
    std::printf("all pages: %lld ms; closing: %lld ms; GUI thread's longest stall: %lld ms; peak memory: %ld MiB\n",
                closing, closed - closing, longestStall, PeakResidentMiB());
    return 0;
}
