#include "thumbnails/ThumbnailReader.h"

#include "thumbnails/Decoders.h"

#include <QImageReader>

#include <cstring>

namespace thumbnails {

namespace detail {

QImage ReadBmp(QIODevice& device, int size, const ReaderLimits& limits)
{
    // Qt's reader leaves the rows of a truncated file blank instead of failing; a file shorter
    // than its header's own size is refused here.
    const qint64 start = device.pos();
    char header[6];
    if (device.peek(header, sizeof header) != sizeof header)
        return {};
    std::uint32_t declared = 0;
    for (int i = 0; i < 4; ++i)
        declared |= std::uint32_t(static_cast<unsigned char>(header[2 + i])) << (8 * i);
    if (declared != 0 && device.size() - start < declared)
        return {};
    QImageReader reader(&device, "bmp");
    reader.setAutoDetectImageFormat(false);
    const QSize stored = reader.size();
    if (stored.isEmpty()
        || std::uint64_t(stored.width()) * std::uint64_t(stored.height()) > limits.maxHeldPixels)
        return {};
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    const QImage converted = image.convertToFormat(
        image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    return converted.scaled(FitSize(stored.width(), stored.height(), size), Qt::IgnoreAspectRatio,
                            Qt::SmoothTransformation);
}

}  // namespace detail

QImage ReadThumbnail(QIODevice& device, int size, const ReaderLimits& limits)
{
    char magic[8] = {};
    const qint64 got = device.peek(magic, sizeof magic);
    const auto startsWith = [&](const char* bytes, qint64 count) {
        return got >= count && std::memcmp(magic, bytes, static_cast<std::size_t>(count)) == 0;
    };
    if (startsWith("\xFF\xD8\xFF", 3))
        return detail::ReadJpeg(device, size, limits, true);
    if (startsWith("\x89PNG\r\n\x1A\n", 8))
        return detail::ReadPng(device, size, limits);
    if (startsWith("II*\0", 4) || startsWith("MM\0*", 4) || startsWith("II+\0", 4) || startsWith("MM\0+", 4))
        return detail::ReadTiff(device, size, limits);
    if (startsWith("BM", 2))
        return detail::ReadBmp(device, size, limits);
    return {};
}

QImage ApplyExifOrientation(const QImage& image, int orientation)
{
    if (image.isNull() || orientation < 2 || orientation > 8)
        return image;
    const QImage source = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                        : QImage::Format_RGB32);
    const int width = source.width();
    const int height = source.height();
    const bool swapped = orientation >= 5;
    QImage shown(swapped ? height : width, swapped ? width : height, source.format());
    if (shown.isNull())
        return {};
    // For each pixel as shown, the stored pixel it comes from.
    for (int y = 0; y < shown.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(shown.scanLine(y));
        for (int x = 0; x < shown.width(); ++x) {
            int sx = x, sy = y;
            switch (orientation) {
            case 2: sx = width - 1 - x; break;  // mirrored left to right
            case 3: sx = width - 1 - x, sy = height - 1 - y; break;  // upside down
            case 4: sy = height - 1 - y; break;  // mirrored top to bottom
            case 5: sx = y, sy = x; break;  // transposed
            case 6: sx = y, sy = height - 1 - x; break;  // to turn 90 degrees clockwise
            case 7: sx = width - 1 - y, sy = height - 1 - x; break;  // transversed
            case 8: sx = width - 1 - y, sy = x; break;  // to turn 90 degrees anticlockwise
            }
            line[x] = reinterpret_cast<const QRgb*>(source.constScanLine(sy))[sx];
        }
    }
    return shown;
}

}  // namespace thumbnails
