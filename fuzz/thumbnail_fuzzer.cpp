// The thumbnail reader over any bytes: JPEG (with EXIF), PNG, TIFF and BMP, as files in a picker's
// folder arrive.
#include "thumbnails/ThumbnailReader.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // Smaller bounds than a real folder's keep every input quick: a few bytes can declare a
    // picture of gigapixels.
    thumbnails::ReaderLimits limits;
    limits.maxPixels = 4'000'000;
    limits.maxHeldPixels = 1'000'000;
    limits.maxMemory = 32u << 20;
    const QImage image = thumbnails::ReadThumbnail(buffer, 128, limits);
    if (!image.isNull() && (image.width() > 128 || image.height() > 128))
        std::abort();
    return 0;
}
