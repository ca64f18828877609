// Build tool: draws one SVG picture into PNG files, so that the program shows its artwork
// without loading an SVG engine at start-up.
//   vl_icon_raster <picture.svg> <out.png> [<out@2x.png> ...]
// The n-th output is drawn at n times the picture's own size.
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fputs("usage: vl_icon_raster <picture.svg> <out.png> [<out@2x.png> ...]\n", stderr);
        return 2;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    const QSize size = renderer.defaultSize();
    if (!renderer.isValid() || size.isEmpty()) {
        std::fprintf(stderr, "vl_icon_raster: %s is not a picture with a size\n", argv[1]);
        return 1;
    }
    for (int output = 2; output < argc; ++output) {
        QImage image(size * (output - 1), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        if (!image.save(QString::fromLocal8Bit(argv[output]), "PNG")) {
            std::fprintf(stderr, "vl_icon_raster: cannot write %s\n", argv[output]);
            return 1;
        }
    }
    return 0;
}
