#include "thumbnails/ThumbnailReader.h"

#include "codecs/Bmp.h"
#include "codecs/Jpeg.h"
#include "codecs/Png.h"
#include "codecs/Tiff.h"
#include "platform/FileStore.h"
#include "thumbnails/Downsampler.h"

#include <exiv2/exiv2.hpp>

#include <QBuffer>
#include <QFile>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace thumbnails {

namespace {

using codecs::DecodeStatus;

struct ExifFacts {
    int orientation = 1;
    QByteArray thumbnail;
};

ExifFacts ReadExif(std::span<const std::uint8_t> segment)
{
    static std::once_flag muted;
    // A damaged block only means no orientation or thumbnail: nothing to print.
    std::call_once(muted, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
    constexpr std::size_t kSignature = 6;  // "Exif\0\0", then the TIFF structure
    if (segment.size() <= kSignature)
        return {};
    ExifFacts facts;
    try {
        Exiv2::ExifData data;
        Exiv2::ExifParser::decode(
            data, segment.data() + kSignature, static_cast<std::uint32_t>(segment.size() - kSignature));
        const auto orientation = data.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (orientation != data.end() && orientation->typeId() == Exiv2::unsignedShort && orientation->count() >= 1)
            facts.orientation = static_cast<int>(orientation->toLong());
        const Exiv2::DataBuf thumbnail = Exiv2::ExifThumbC(data).copy();
        if (thumbnail.pData_ && thumbnail.size_ > 0)
            facts.thumbnail = QByteArray(reinterpret_cast<const char*>(thumbnail.pData_), thumbnail.size_);
    } catch (...) {
        return {};
    }
    return facts;
}

// True when `image` is a usable stand-in for a picture whose thumbnail is `target`: as big and of
// the same shape (some cameras pad their EXIF thumbnail with black bars to 4:3).
bool Fits(const QImage& image, QSize target)
{
    const auto close = [](int got, int wanted) { return std::abs(got - wanted) <= std::max(1, wanted / 50); };
    return !image.isNull() && close(image.width(), target.width()) && close(image.height(), target.height());
}

// A picture found inside another's EXIF is read with `useExifThumbnail` false: its own EXIF is
// ignored. Truncated or garbled data is refused rather than shown half grey.
QImage ReadJpeg(QIODevice& device, int size, const ReaderLimits& limits, bool useExifThumbnail)
{
    detail::DeviceSource source(device);
    codecs::JpegDecoder decoder(source, codecs::BudgetFor(limits, source.Size()),
        { .warnings = codecs::WarningPolicy::kRefuseDamage, .keepExif = useExifThumbnail });
    if (decoder.ReadHeader() != DecodeStatus::kDecoded)
        return {};
    const QSize target = detail::FitSize(decoder.Width(), decoder.Height(), size);

    ExifFacts exif;
    if (useExifThumbnail && !decoder.Exif().empty())
        exif = ReadExif(decoder.Exif());
    if (!exif.thumbnail.isEmpty()) {
        QBuffer buffer(&exif.thumbnail);
        buffer.open(QIODevice::ReadOnly);
        ReaderLimits small = limits;
        small.maxPixels = std::min(limits.maxPixels, limits.maxHeldPixels);
        const QImage thumbnail = ReadJpeg(buffer, size, small, false);
        if (Fits(thumbnail, target))
            return ApplyExifOrientation(thumbnail, exif.orientation);
    }
    detail::Downsampler sampler(target);
    if (decoder.DecodeScaled(static_cast<std::uint32_t>(target.width()), static_cast<std::uint32_t>(target.height()),
                             sampler)
        != DecodeStatus::kDecoded)
        return {};
    return ApplyExifOrientation(sampler.Result(), exif.orientation);
}

// PNG, TIFF and BMP, decoded a band at a time into the downsampler (an interlaced PNG, which libpng
// gives only whole, is held whole within the held-pixel bound).
template <class Decoder>
QImage ReadDownsampled(QIODevice& device, int size, const ReaderLimits& limits)
{
    detail::DeviceSource source(device);
    Decoder decoder(source, codecs::BudgetFor(limits, source.Size()));
    if (decoder.ReadHeader() != DecodeStatus::kDecoded)
        return {};
    detail::Downsampler sampler(detail::FitSize(decoder.Width(), decoder.Height(), size));
    if (decoder.Decode(sampler) != DecodeStatus::kDecoded)
        return {};
    return sampler.Result();
}

}  // namespace

QImage ReadThumbnail(QIODevice& device, int size, const ReaderLimits& limits)
{
    char magic[8] = {};
    const qint64 got = device.peek(magic, sizeof magic);
    const auto startsWith = [&](const char* bytes, qint64 count) {
        return got >= count && std::memcmp(magic, bytes, static_cast<std::size_t>(count)) == 0;
    };
    if (startsWith("\xFF\xD8\xFF", 3))
        return ReadJpeg(device, size, limits, true);
    if (startsWith("\x89PNG\r\n\x1A\n", 8))
        return ReadDownsampled<codecs::PngDecoder>(device, size, limits);
    if (startsWith("II*\0", 4) || startsWith("MM\0*", 4) || startsWith("II+\0", 4) || startsWith("MM\0+", 4))
        return ReadDownsampled<codecs::TiffDecoder>(device, size, limits);
    if (startsWith("BM", 2))
        return ReadDownsampled<codecs::BmpDecoder>(device, size, limits);
    return {};
}

QImage ReadThumbnailOfFile(const std::string& path, int size, const ReaderLimits& limits)
{
    std::uint64_t bytes = 0;
    platform::FileDescriptor fd = platform::OpenRegularFile(path, bytes);
    QFile file;
    if (!fd.IsOpen() || !file.open(fd.Get(), QIODevice::ReadOnly, QFile::AutoCloseHandle))
        return {};
    fd.Release();
    return ReadThumbnail(file, size, limits);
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
