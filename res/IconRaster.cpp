// Build tool: draws one SVG picture into PNG files, so that the program shows its artwork
// without loading an SVG engine at start-up.
//   vl_icon_raster <picture.svg> <out.png> [<out@2x.png> ...]
//       the n-th output is drawn at n times the picture's own size
//   vl_icon_raster --sizes <picture.svg> <pixels> <out.png> [<pixels> <out.png> ...]
//       each output is a square of the given pixels, as icon themes keep them
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool Draw(QSvgRenderer& renderer, QSize size, const char* path)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    if (!image.save(QString::fromLocal8Bit(path), "PNG")) {
        std::fprintf(stderr, "vl_icon_raster: cannot write %s\n", path);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    const bool sizes = argc >= 2 && std::strcmp(argv[1], "--sizes") == 0;
    const int first = sizes ? 2 : 1;
    if (argc < first + 2 || (sizes && (argc - first - 1) % 2 != 0)) {
        std::fputs("usage: vl_icon_raster <picture.svg> <out.png> [<out@2x.png> ...]\n"
                   "       vl_icon_raster --sizes <picture.svg> <pixels> <out.png> [<pixels> <out.png> ...]\n",
                   stderr);
        return 2;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[first]));
    const QSize size = renderer.defaultSize();
    if (!renderer.isValid() || size.isEmpty()) {
        std::fprintf(stderr, "vl_icon_raster: %s is not a picture with a size\n", argv[first]);
        return 1;
    }
    if (sizes) {
        for (int output = first + 1; output < argc; output += 2) {
            const int pixels = std::atoi(argv[output]);
            if (pixels <= 0 || pixels > 4096) {
                std::fprintf(stderr, "vl_icon_raster: %s is not a size in pixels\n", argv[output]);
                return 2;
            }
            if (!Draw(renderer, QSize(pixels, pixels), argv[output + 1]))
                return 1;
        }
        return 0;
    }
    for (int output = first + 1; output < argc; ++output) {
        if (!Draw(renderer, size * (output - first), argv[output]))
            return 1;
    }
    return 0;
}
