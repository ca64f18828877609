// TIFF through libtiff's RGBA interface, a strip or a tile at a time into the downsampler, read
// through the device so that a file and a buffer go the same way.
#include "thumbnails/Decoders.h"

#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdarg>

namespace thumbnails::detail {

namespace {

// The RGBA raster's 32-bit words hold red in their low byte: R, G, B, A in memory.
static_assert(std::endian::native == std::endian::little);

tmsize_t ReadProc(thandle_t handle, void* data, tmsize_t size)
{
    return static_cast<tmsize_t>(static_cast<QIODevice*>(handle)->read(static_cast<char*>(data), size));
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t)
{
    return 0;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence)
{
    auto* device = static_cast<QIODevice*>(handle);
    qint64 base = 0;
    if (whence == SEEK_CUR)
        base = device->pos();
    else if (whence == SEEK_END)
        base = device->size();
    // libtiff's offsets are unsigned; a "negative" one wraps, and is refused as a position too far.
    const qint64 position = base + static_cast<qint64>(offset);
    if (position < 0 || position > device->size() || !device->seek(position))
        return static_cast<toff_t>(-1);
    return static_cast<toff_t>(position);
}

int CloseProc(thandle_t)
{
    return 0;
}

toff_t SizeProc(thandle_t handle)
{
    return static_cast<toff_t>(static_cast<QIODevice*>(handle)->size());
}

int Silence(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

struct TiffHandle {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFF* tiff = nullptr;
    ~TiffHandle()
    {
        if (tiff)
            TIFFClose(tiff);
        TIFFOpenOptionsFree(options);
    }
};

}  // namespace

QImage ReadTiff(QIODevice& device, int size, const ReaderLimits& limits)
{
    TiffHandle handle;
    if (!handle.options)
        return {};
    // libtiff's own buffers and ours each get half the budget.
    const std::size_t budget = limits.maxMemory / 2;
    TIFFOpenOptionsSetMaxSingleMemAlloc(handle.options, static_cast<tmsize_t>(budget));
    TIFFOpenOptionsSetErrorHandlerExtR(handle.options, Silence, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(handle.options, Silence, nullptr);
    // "m": no memory mapping; the procedures read through the device.
    handle.tiff = TIFFClientOpenExt("thumbnail", "rm", &device, ReadProc, WriteProc, SeekProc, CloseProc,
                                    SizeProc, nullptr, nullptr, handle.options);
    TIFF* tiff = handle.tiff;
    if (!tiff)
        return {};
    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height)
        || width == 0 || height == 0 || std::uint64_t(width) * height > limits.maxPixels)
        return {};
    char message[1024];
    if (!TIFFRGBAImageOK(tiff, message))
        return {};

    Downsampler sampler(width, height, FitSize(width, height, size));
    // The RGBA readers put a strip's or tile's last row first (origin at the lower left).
    if (TIFFIsTiled(tiff)) {
        std::uint32_t tileWidth = 0, tileHeight = 0;
        if (!TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth)
            || !TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight) || tileWidth == 0 || tileHeight == 0
            || std::uint64_t(tileWidth) * tileHeight * 4 > budget)
            return {};
        std::vector<std::uint32_t> raster(std::size_t(tileWidth) * tileHeight);
        for (std::uint32_t top = 0; top < height; top += tileHeight) {
            for (std::uint32_t left = 0; left < width; left += tileWidth) {
                if (!TIFFReadRGBATileExt(tiff, left, top, raster.data(), 1))
                    return {};
                const std::uint32_t rows = std::min(tileHeight, height - top);
                for (std::uint32_t i = 0; i < rows; ++i)
                    sampler.AddRow(top + i, left, std::min(tileWidth, width - left),
                                   reinterpret_cast<const std::uint8_t*>(
                                       raster.data() + std::size_t(tileHeight - 1 - i) * tileWidth),
                                   Downsampler::Layout::RgbaPremultiplied);
            }
        }
    } else {
        std::uint32_t rowsPerStrip = height;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, height);
        if (std::uint64_t(width) * rowsPerStrip * 4 > budget)
            return {};
        std::vector<std::uint32_t> raster(std::size_t(width) * rowsPerStrip);
        for (std::uint32_t top = 0; top < height; top += rowsPerStrip) {
            if (!TIFFReadRGBAStripExt(tiff, top, raster.data(), 1))
                return {};
            const std::uint32_t rows = std::min(rowsPerStrip, height - top);
            for (std::uint32_t i = 0; i < rows; ++i)
                sampler.AddRow(
                    top + i, 0, width,
                    reinterpret_cast<const std::uint8_t*>(raster.data() + std::size_t(rows - 1 - i) * width),
                    Downsampler::Layout::RgbaPremultiplied);
        }
    }
    return sampler.Result();
}

}  // namespace thumbnails::detail
