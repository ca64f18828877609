// TIFF through libtiff, one strip or tile at a time. libtiff reports errors as return values; its
// messages go to handlers of our own that drop them.
#include "imaging/Decoders.h"

#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace imaging::detail {

namespace {

std::FILE* FileOf(thandle_t handle)
{
    return static_cast<std::FILE*>(handle);
}

tmsize_t ReadBytes(thandle_t handle, void* buffer, tmsize_t size)
{
    return static_cast<tmsize_t>(std::fread(buffer, 1, static_cast<size_t>(size), FileOf(handle)));
}

tmsize_t RefuseWrite(thandle_t, void*, tmsize_t)
{
    return 0;
}

toff_t Seek(thandle_t handle, toff_t offset, int whence)
{
    if (offset > static_cast<toff_t>(INT64_MAX)
        || fseeko(FileOf(handle), static_cast<off_t>(offset), whence) != 0)
        return static_cast<toff_t>(-1);
    return static_cast<toff_t>(ftello(FileOf(handle)));
}

// The file belongs to the caller.
int KeepOpen(thandle_t)
{
    return 0;
}

toff_t Size(thandle_t handle)
{
    struct stat status { };
    if (fstat(fileno(FileOf(handle)), &status) != 0)
        return 0;
    return static_cast<toff_t>(status.st_size);
}

int NoMapping(thandle_t, void**, toff_t*)
{
    return 0;
}

void NoUnmapping(thandle_t, void*, toff_t)
{
}

int Silence(TIFF*, void*, const char*, const char*, va_list)
{
    return 1; // handled: libtiff's process-wide handler, which prints, is not called
}

struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct TiffClose {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

}  // namespace

bool DecodeTiff(std::FILE* file, const Budget& budget, std::uint32_t& width)
{
    const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options)
        return false;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), Silence, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), Silence, nullptr);
    // Bounds each of libtiff's own buffers (tag arrays, a strip's compressed bytes, a codec's state).
    TIFFOpenOptionsSetMaxSingleMemAlloc(
        options.get(), static_cast<tmsize_t>(std::min<std::uint64_t>(budget.memory, INT64_MAX)));
    // "m": never map the file, every read goes through the procedures above.
    const std::unique_ptr<TIFF, TiffClose> tiff(TIFFClientOpenExt("image", "rm", file, ReadBytes, RefuseWrite,
        Seek, KeepOpen, Size, NoMapping, NoUnmapping, options.get()));
    if (!tiff)
        return false;

    uint32_t imageWidth = 0;
    uint32_t height = 0;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &imageWidth)
        || !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) || imageWidth == 0 || height == 0)
        return false;

    const bool tiled = TIFFIsTiled(tiff.get()) != 0;
    const tmsize_t chunkSize = tiled ? TIFFTileSize(tiff.get()) : TIFFStripSize(tiff.get());
    const uint32_t chunks = tiled ? TIFFNumberOfTiles(tiff.get()) : TIFFNumberOfStrips(tiff.get());
    if (chunkSize <= 0 || chunks == 0)
        return false;
    TiffShape shape {
        .width = imageWidth,
        .height = height,
        .chunkBytes = static_cast<std::uint64_t>(chunkSize),
        .chunks = chunks,
    };
    // Every chunk's compressed bytes are read whole; chunks that share their bytes are read again
    // each time, so their sum, not the file's size, is what reading them costs.
    for (uint32_t index = 0; index < chunks && TiffFits(shape, budget); ++index)
        shape.compressedBytes += TIFFGetStrileByteCount(tiff.get(), index);
    if (!TiffFits(shape, budget))
        return false;

    std::vector<unsigned char> chunk(static_cast<size_t>(chunkSize));
    for (uint32_t index = 0; index < chunks; ++index) {
        const tmsize_t decoded = tiled ? TIFFReadEncodedTile(tiff.get(), index, chunk.data(), chunkSize)
                                       : TIFFReadEncodedStrip(tiff.get(), index, chunk.data(), chunkSize);
        if (decoded < 0)
            return false;
    }
    width = imageWidth;
    return true;
}

}  // namespace imaging::detail
