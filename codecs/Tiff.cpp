// TIFF through libtiff over a byte source. libtiff reports errors as return values; its messages go
// to handlers of our own that drop them.
#include "codecs/Tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <vector>

namespace codecs {

namespace {

// The RGBA raster's 32-bit words hold red in their low byte: R, G, B, A in memory.
static_assert(std::endian::native == std::endian::little);

// `handle` is the address of State's `source`, given to TIFFClientOpenExt in ReadHeader and handed
// back by libtiff to each of these procedures.
ByteSource& SourceOf(thandle_t handle)
{
    return *static_cast<ByteSource*>(handle);
}

// The size is signed, so a negative one has to be caught before the cast to size_t would make it a
// huge count.
tmsize_t ReadBytes(thandle_t handle, void* buffer, tmsize_t size)
{
    return size <= 0 ? 0 : static_cast<tmsize_t>(SourceOf(handle).Read(buffer, static_cast<size_t>(size)));
}

tmsize_t RefuseWrite(thandle_t, void*, tmsize_t)
{
    return 0;
}

// With SEEK_CUR at position 100, an offset of -20 arrives as a huge unsigned number and the sum
// wraps to 80. That is below the base, so the answer is -1 and the source is not moved. SEEK_SET
// keeps the base at 0.
toff_t Seek(thandle_t handle, toff_t offset, int whence)
{
    ByteSource& source = SourceOf(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = source.Position();
    else if (whence == SEEK_END)
        base = source.Size();
    // libtiff's offsets are unsigned; a "negative" one wraps, and is refused as a position too far.
    const std::uint64_t position = base + offset;
    if (position < base || !source.Seek(position))
        return static_cast<toff_t>(-1);
    return position;
}

// The source belongs to the caller.
int KeepOpen(thandle_t)
{
    return 0;
}

toff_t Size(thandle_t handle)
{
    return SourceOf(handle).Size();
}

// Zero tells libtiff that there is no mapping, so it falls back on ReadBytes and Seek.
int NoMapping(thandle_t, void**, toff_t*)
{
    return 0;
}

void NoUnmapping(thandle_t, void*, toff_t)
{
}

int Silence(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;  // handled: libtiff's process-wide handler, which prints, is not called
}

}  // namespace

// What ReadHeader opens and Check and Decode go on using. The source is held by reference and must
// outlive the decoder, while the budget is a copy.
struct TiffDecoder::State {
    State(ByteSource& source, const Budget& budget, const std::atomic<bool>* stop)
        : source(source)
        , budget(budget)
        , stop(stop)
    {
    }
    // Either pointer is null when ReadHeader was not called or failed early. TIFFClose still calls
    // KeepOpen with the source's address.
    ~State()
    {
        if (tiff)
            TIFFClose(tiff);
        if (options)
            TIFFOpenOptionsFree(options);
    }

    bool Stopped()
    {
        // Relaxed order is enough: the flag is a plain signal, and no other data is read on the
        // strength of it.
        stopped = stop && stop->load(std::memory_order_relaxed);
        return stopped;
    }

    ByteSource& source;
    Budget budget;
    const std::atomic<bool>* stop;
    TIFFOpenOptions* options = nullptr;
    TIFF* tiff = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool stopped = false;
};

TiffDecoder::TiffDecoder(ByteSource& source, const Budget& budget, const std::atomic<bool>* stop)
    : m_state(std::make_unique<State>(source, budget, stop))
{
}

TiffDecoder::~TiffDecoder() = default;

// Goes before Check and Decode, which use `tiff` without testing it and so need kDecoded from
// here. The handles stay in State, and its destructor frees them on the failing paths too.
DecodeStatus TiffDecoder::ReadHeader()
{
    State& state = *m_state;
    state.options = TIFFOpenOptionsAlloc();
    if (!state.options)
        return DecodeStatus::kUnreadable;
    // Set in the options before the file is opened, so that messages from the opening itself are
    // dropped too. They hold for this handle alone.
    TIFFOpenOptionsSetErrorHandlerExtR(state.options, Silence, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(state.options, Silence, nullptr);
    // Bounds each of libtiff's own buffers (tag arrays, a strip's compressed bytes, a codec's state).
    TIFFOpenOptionsSetMaxSingleMemAlloc(
        state.options, static_cast<tmsize_t>(std::min<std::uint64_t>(state.budget.memory, INT64_MAX)));
    // "m": never map the file, every read goes through the procedures above.
    state.tiff = TIFFClientOpenExt("image", "rm", &state.source, ReadBytes, RefuseWrite, Seek, KeepOpen, Size,
        NoMapping, NoUnmapping, state.options);
    TIFF* tiff = state.tiff;
    if (!tiff || !TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &state.width)
        || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &state.height) || state.width == 0 || state.height == 0)
        return DecodeStatus::kUnreadable;

    const bool tiled = TIFFIsTiled(tiff) != 0;
    // The decoded size of one strip or tile. libtiff answers 0 when it cannot work the size out,
    // which the test below refuses.
    const tmsize_t chunkSize = tiled ? TIFFTileSize(tiff) : TIFFStripSize(tiff);
    const uint32_t chunks = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    if (chunkSize <= 0 || chunks == 0)
        return DecodeStatus::kUnreadable;
    // The shape goes to TiffFits before each byte count is added, so the loop ends as soon as the
    // sum breaks the budget instead of walking a long chunk table to its end.
    TiffShape shape {
        .width = state.width,
        .height = state.height,
        .chunkBytes = static_cast<std::uint64_t>(chunkSize),
        .chunks = chunks,
    };
    // Every chunk's compressed bytes are read whole; chunks that share their bytes are read again
    // each time, so their sum, not the file's size, is what reading them costs.
    for (uint32_t index = 0; index < chunks && TiffFits(shape, state.budget); ++index)
        shape.compressedBytes += TIFFGetStrileByteCount(tiff, index);
    // Tested once more because the loop tests before it adds. With two chunks it tests ahead of
    // the first and of the second addition, and only this line sees the sum of both.
    return TiffFits(shape, state.budget) ? DecodeStatus::kDecoded : DecodeStatus::kUnreadable;
}

std::uint32_t TiffDecoder::Width() const
{
    return m_state->width;
}

std::uint32_t TiffDecoder::Height() const
{
    return m_state->height;
}

int TiffDecoder::Orientation() const
{
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    if (m_state->tiff)
        TIFFGetFieldDefaulted(m_state->tiff, TIFFTAG_ORIENTATION, &orientation);
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

// Needs no colour conversion, so success here does not promise that Decode can turn the picture
// into RGBA. One buffer serves every chunk, each overwriting the last. A chunk that decodes to
// fewer bytes than the buffer passes; a negative count ends the check.
DecodeStatus TiffDecoder::Check()
{
    State& state = *m_state;
    TIFF* tiff = state.tiff;
    const bool tiled = TIFFIsTiled(tiff) != 0;
    const tmsize_t chunkSize = tiled ? TIFFTileSize(tiff) : TIFFStripSize(tiff);
    const uint32_t chunks = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    std::vector<unsigned char> chunk(static_cast<size_t>(chunkSize));
    for (uint32_t index = 0; index < chunks; ++index) {
        if (state.Stopped())
            return DecodeStatus::kStopped;
        const tmsize_t decoded = tiled ? TIFFReadEncodedTile(tiff, index, chunk.data(), chunkSize)
                                       : TIFFReadEncodedStrip(tiff, index, chunk.data(), chunkSize);
        if (decoded < 0)
            return DecodeStatus::kUnreadable;
    }
    return DecodeStatus::kDecoded;
}

// Refusals that need no pixels come before rows.Start. After it, a stop or a broken chunk returns
// at once, and the sink keeps the rows it has already been given.
DecodeStatus TiffDecoder::Decode(RowSink& rows)
{
    State& state = *m_state;
    TIFF* tiff = state.tiff;
    const std::uint32_t width = state.width;
    const std::uint32_t height = state.height;
    // A budget of 64 MiB leaves 32 MiB for the raster, which is 8,388,608 pixels at 4 bytes each.
    const std::uint64_t rasterBudget = state.budget.memory / 2;
    char message[1024];
    if (!TIFFRGBAImageOK(tiff, message))
        return DecodeStatus::kUnreadable;
    // The RGBA readers put a strip's or tile's last row first (origin at the lower left).
    if (TIFFIsTiled(tiff)) {
        std::uint32_t tileWidth = 0, tileHeight = 0;
        if (!TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth) || !TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight)
            || tileWidth == 0 || tileHeight == 0 || std::uint64_t(tileWidth) * tileHeight * 4 > rasterBudget)
            return DecodeStatus::kUnreadable;
        // A full tile even at the picture's edges, because libtiff fills a whole tile's raster on
        // each call.
        std::vector<std::uint32_t> raster(std::size_t(tileWidth) * tileHeight);
        if (!rows.Start(width, height, PixelLayout::kRgbaPremultiplied))
            return DecodeStatus::kUnreadable;
        for (std::uint32_t top = 0; top < height; top += tileHeight) {
            for (std::uint32_t left = 0; left < width; left += tileWidth) {
                if (state.Stopped())
                    return DecodeStatus::kStopped;
                // The last argument makes libtiff stop at the first error and fail, rather than
                // return a partly decoded tile.
                if (!TIFFReadRGBATileExt(tiff, left, top, raster.data(), 1))
                    return DecodeStatus::kUnreadable;
                // The flip counts from the full tile height, as an edge tile's padding lies at the
                // raster's start. With height 100 and tiles of 64, the second row of tiles has 36
                // picture rows: row 64 is raster row 63, and row 99 is raster row 28.
                const std::uint32_t count = std::min(tileHeight, height - top);
                for (std::uint32_t i = 0; i < count; ++i)
                    rows.Row(top + i, left, std::min(tileWidth, width - left),
                        reinterpret_cast<const std::uint8_t*>(
                            raster.data() + std::size_t(tileHeight - 1 - i) * tileWidth));
            }
        }
        return DecodeStatus::kDecoded;
    }
    std::uint32_t rowsPerStrip = height;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // A file stored as one strip may give a huge number here, which becomes the height. The lower
    // bound of 1 keeps the loop below moving when the tag says 0.
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, height);
    if (std::uint64_t(width) * rowsPerStrip * 4 > rasterBudget)
        return DecodeStatus::kUnreadable;
    std::vector<std::uint32_t> raster(std::size_t(width) * rowsPerStrip);
    if (!rows.Start(width, height, PixelLayout::kRgbaPremultiplied))
        return DecodeStatus::kUnreadable;
    for (std::uint32_t top = 0; top < height; top += rowsPerStrip) {
        if (state.Stopped())
            return DecodeStatus::kStopped;
        // `top` has to be the first row of a strip, or libtiff refuses the call; stepping by
        // rowsPerStrip keeps it so.
        if (!TIFFReadRGBAStripExt(tiff, top, raster.data(), 1))
            return DecodeStatus::kUnreadable;
        // Unlike a tile, a short last strip is packed from the raster's start, so the flip counts
        // from `count`. With height 100 and strips of 64, row 64 is raster row 35 and row 99 is
        // raster row 0.
        const std::uint32_t count = std::min(rowsPerStrip, height - top);
        for (std::uint32_t i = 0; i < count; ++i)
            rows.Row(top + i, 0, width,
                reinterpret_cast<const std::uint8_t*>(raster.data() + std::size_t(count - 1 - i) * width));
    }
    return DecodeStatus::kDecoded;
}

}  // namespace codecs
