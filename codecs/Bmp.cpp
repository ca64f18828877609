// Windows and OS/2 bitmaps, read by hand: the format is simple enough that a library would add
// only its own limits to ours.
#include "codecs/Bmp.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace codecs {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;  // OS/2 1.x: 16-bit dimensions, no compression
constexpr std::uint32_t kInfoHeaderSize = 40;
// Sizes the header buffer in ReadHeader, so each header size accepted there has to stay within it.
constexpr std::uint32_t kLargestInfoHeader = 124;

enum Compression : std::uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kAlphaBitFields = 6,
};

std::uint32_t Read16(const unsigned char* bytes)
{
    return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8);
}

std::uint32_t Read32(const unsigned char* bytes)
{
    // Each byte is widened to unsigned before its shift: as an int, a top byte of 0x80 or more
    // would be shifted into the sign bit.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8
        | static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The next byte, or -1 at the end.
int ReadByte(ByteSource& source)
{
    unsigned char byte = 0;
    return source.Read(&byte, 1) == 1 ? byte : -1;
}

// The field of `pixel` that `mask` selects, scaled to 8 bits.
std::uint8_t Field(std::uint32_t pixel, std::uint32_t mask)
{
    // An absent channel reads as 0; going on would divide by a largest value of 0.
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const std::uint64_t largest = mask >> shift;
    const std::uint64_t value = (pixel & mask) >> shift;
    // Adding half the divisor rounds to nearest. With the mask 0x7C00, largest is 31, so a field
    // of 16 gives (4080 + 15) / 31 = 132 and 31 gives 255. The 64-bit types keep value * 255 from
    // overflowing under a wide mask.
    return static_cast<std::uint8_t>((value * 255 + largest / 2) / largest);
}

}  // namespace

// The source is kept by reference and must outlive the decoder; the budget is copied. ReadHeader
// has to succeed before Check or Decode, which work from the fields it fills.
BmpDecoder::BmpDecoder(ByteSource& source, const Budget& budget, const std::atomic<bool>* stop)
    : m_source(source)
    , m_budget(budget)
    , m_stop(stop)
{
}

DecodeStatus BmpDecoder::ReadHeader()
{
    // Zeroed, so that fields past the end of a short header read as 0, such as the alpha mask of a
    // 52-byte one.
    unsigned char bytes[kFileHeaderSize + kLargestInfoHeader] = {};
    // The first read stops after the info header's own size field, since that decides how much
    // more there is to read.
    if (m_source.Read(bytes, kFileHeaderSize + 4) != kFileHeaderSize + 4 || bytes[0] != 'B' || bytes[1] != 'M')
        return DecodeStatus::kUnreadable;
    m_pixelOffset = Read32(bytes + 10);
    const unsigned char* info = bytes + kFileHeaderSize;
    m_infoSize = Read32(info);
    if (m_infoSize != kCoreHeaderSize && m_infoSize != kInfoHeaderSize && m_infoSize != 52 && m_infoSize != 56
        && m_infoSize != 108 && m_infoSize != kLargestInfoHeader)
        return DecodeStatus::kUnreadable;
    if (m_source.Read(bytes + kFileHeaderSize + 4, m_infoSize - 4) != m_infoSize - 4)
        return DecodeStatus::kUnreadable;

    std::uint32_t planes = 0;
    // The short header has 16-bit dimensions and neither compression nor colour count, so those
    // members keep their defaults: uncompressed, bottom up, a full palette.
    if (m_infoSize == kCoreHeaderSize) {
        m_width = Read16(info + 4);
        m_height = Read16(info + 6);
        planes = Read16(info + 8);
        m_bitCount = Read16(info + 10);
    } else {
        const auto height = static_cast<std::int32_t>(Read32(info + 8));
        m_width = Read32(info + 4);
        m_topDown = height < 0;
        // Negated as unsigned, because negating INT32_MIN as signed overflows. A stored -3 becomes
        // 3, while INT32_MIN becomes 2147483648 and is turned down by the range check below.
        m_height = height < 0 ? 0u - static_cast<std::uint32_t>(height) : static_cast<std::uint32_t>(height);
        planes = Read16(info + 12);
        m_bitCount = Read16(info + 14);
        m_compression = Read32(info + 16);
        m_colorsUsed = Read32(info + 32);
    }
    // The width is a signed field too; a top-down height of INT32_MIN has no positive value.
    if (m_width == 0 || m_width > INT32_MAX || m_height == 0 || m_height > INT32_MAX || planes != 1)
        return DecodeStatus::kUnreadable;

    bool valid = false;
    // Each compression allows only certain depths, and the later code relies on it: run-length
    // data is always 4 or 8 bits and bottom up, and masks only come with 16 or 32 bits.
    switch (m_compression) {
    case kRgb:
        valid = m_bitCount == 1 || m_bitCount == 4 || m_bitCount == 8 || m_bitCount == 16 || m_bitCount == 24
            || m_bitCount == 32;
        break;
    case kRle8: valid = m_bitCount == 8 && !m_topDown; break;
    case kRle4: valid = m_bitCount == 4 && !m_topDown; break;
    case kBitFields:
    case kAlphaBitFields: valid = m_bitCount == 16 || m_bitCount == 32; break;
    default: break;
    }
    if (!valid || static_cast<std::uint64_t>(m_width) * m_height > m_budget.maxPixels)
        return DecodeStatus::kUnreadable;

    // The palette follows the info header directly, or the separate masks when they are read
    // below.
    m_paletteOffset = kFileHeaderSize + m_infoSize;
    if (m_compression == kBitFields || m_compression == kAlphaBitFields) {
        // A plain info header is followed by the masks; the later headers hold them.
        unsigned char masks[16] = {};
        const unsigned char* from = info + kInfoHeaderSize;
        if (m_infoSize == kInfoHeaderSize) {
            const std::size_t count = m_compression == kAlphaBitFields ? 16 : 12;
            if (m_source.Read(masks, count) != count)
                return DecodeStatus::kUnreadable;
            m_paletteOffset += count;
            from = masks;
        }
        // The fourth mask counts only if the compression names alpha or the header is long enough
        // to hold one. A nonzero alpha mask is what later switches the output to RGBA.
        m_masks = {Read32(from), Read32(from + 4), Read32(from + 8),
                   m_compression == kAlphaBitFields || m_infoSize >= 56 ? Read32(from + 12) : 0};
    } else if (m_bitCount == 16) {
        m_masks = {0x7C00, 0x03E0, 0x001F, 0};
    } else if (m_bitCount == 32) {
        m_masks = {0xFF0000, 0x00FF00, 0x0000FF, 0};
    }
    return DecodeStatus::kDecoded;
}

bool BmpDecoder::IsEncoded() const
{
    return m_compression == kRle8 || m_compression == kRle4;
}

std::uint64_t BmpDecoder::Stride() const
{
    // Rows are padded to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
    // words, so 12 bytes for 9 of pixels.
    return (static_cast<std::uint64_t>(m_width) * m_bitCount + 31) / 32 * 4;
}

DecodeStatus BmpDecoder::Check()
{
    // Nothing is decoded: the rows are only counted, or their run-length commands walked, so the
    // work follows the file's size.
    const std::uint64_t fileSize = m_source.Size();
    // Also keeps the subtraction below from wrapping around.
    if (m_pixelOffset >= fileSize)
        return DecodeStatus::kUnreadable;
    if (IsEncoded())
        return RunLengths(nullptr);
    return Stride() * m_height <= fileSize - m_pixelOffset ? DecodeStatus::kDecoded : DecodeStatus::kUnreadable;
}

DecodeStatus BmpDecoder::Decode(RowSink& rows)
{
    const std::uint64_t fileSize = m_source.Size();
    const std::uint64_t pixelBytes = m_masks.alpha != 0 ? 4 : 3;
    // The larger of the two row sizes, counted twice in the memory check. At 8 bits and 100 pixels
    // the file's row is 100 bytes and ours 300, so 600 are charged. The run-length path's index
    // row and colour row fit in the same sum.
    const std::uint64_t rowBytes = std::max(Stride(), m_width * pixelBytes);
    // One row of the file's and one of ours are held; every pixel is given out once.
    if (m_pixelOffset >= fileSize || 2 * rowBytes > m_budget.memory
        || static_cast<std::uint64_t>(m_width) * m_height * pixelBytes > m_budget.work
        || (!IsEncoded() && Stride() * m_height > fileSize - m_pixelOffset))
        return DecodeStatus::kUnreadable;
    // Read before the sink is started, so a palette that cannot be read fails without any output.
    // Both row readers seek to the pixels themselves, so the position left here does not matter.
    if (m_bitCount <= 8 && !ReadPalette())
        return DecodeStatus::kUnreadable;
    if (!rows.Start(m_width, m_height, pixelBytes == 4 ? PixelLayout::kRgba : PixelLayout::kRgb))
        return DecodeStatus::kUnreadable;
    return IsEncoded() ? RunLengths(&rows) : DecodeRows(rows);
}

bool BmpDecoder::ReadPalette()
{
    const std::size_t entry = m_infoSize == kCoreHeaderSize ? 3 : 4;  // blue, green, red, unused
    // As many colours as the header says and the bytes before the pixels hold.
    const std::uint32_t largest = 1u << m_bitCount;
    // Pixels that start at or before the palette leave no room, and the palette stays black. With
    // a 40-byte header and pixels at 118, (118 - 54) / 4 = 16 entries fit.
    const std::uint64_t room = m_pixelOffset > m_paletteOffset ? (m_pixelOffset - m_paletteOffset) / entry : 0;
    // A colour count of 0 means the full 2^bits. The cap at that number also keeps the loop below
    // inside m_palette, which has 256 entries.
    const auto count = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(m_colorsUsed != 0 ? std::min(m_colorsUsed, largest) : largest, room));
    std::vector<unsigned char> bytes(count * entry);
    if (!m_source.Seek(m_paletteOffset) || m_source.Read(bytes.data(), bytes.size()) != bytes.size())
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        m_palette[i * 3] = bytes[i * entry + 2];
        m_palette[i * 3 + 1] = bytes[i * entry + 1];
        m_palette[i * 3 + 2] = bytes[i * entry];
    }
    return true;
}

DecodeStatus BmpDecoder::DecodeRows(RowSink& rows)
{
    const bool alpha = m_masks.alpha != 0;
    const std::size_t pixelBytes = alpha ? 4 : 3;
    std::vector<unsigned char> stored(Stride());
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(m_width) * pixelBytes);
    if (!m_source.Seek(m_pixelOffset))
        return DecodeStatus::kUnreadable;
    for (std::uint32_t row = 0; row < m_height; ++row) {
        if (Stopped())
            return DecodeStatus::kStopped;
        if (m_source.Read(stored.data(), stored.size()) != stored.size())
            return DecodeStatus::kUnreadable;
        std::uint8_t* out = pixels.data();
        for (std::uint32_t x = 0; x < m_width; ++x, out += pixelBytes) {
            if (m_bitCount <= 8) {
                const std::uint64_t bit = static_cast<std::uint64_t>(x) * m_bitCount;
                // The leftmost pixel sits in a byte's highest bits. At 4 bits, x = 3 starts at bit
                // 12: byte 1, shift 8 - 4 - 4 = 0, the low half.
                const unsigned shift = 8 - m_bitCount - bit % 8;
                // The mask keeps the index below 2^bits, inside m_palette even when the file gave
                // fewer colours.
                const unsigned index = (stored[bit / 8] >> shift) & ((1u << m_bitCount) - 1);
                std::copy_n(&m_palette[index * 3], 3, out);
            } else if (m_bitCount == 24) {
                out[0] = stored[x * 3 + 2];
                out[1] = stored[x * 3 + 1];
                out[2] = stored[x * 3];
            } else {
                const std::uint32_t value
                    = m_bitCount == 16 ? Read16(&stored[x * 2]) : Read32(&stored[std::size_t(x) * 4]);
                out[0] = Field(value, m_masks.red);
                out[1] = Field(value, m_masks.green);
                out[2] = Field(value, m_masks.blue);
                if (alpha)
                    out[3] = Field(value, m_masks.alpha);
            }
        }
        // The sink is told the row counted from the top: in a bottom-up picture of 100 rows the
        // first one stored is row 99.
        rows.Row(m_topDown ? row : m_height - 1 - row, 0, m_width, pixels.data());
    }
    return DecodeStatus::kDecoded;
}

// One walk serves both Check and Decode, so they agree on where the data ends. Without a sink the
// buffers stay empty and x is not kept up, as only drawing needs it.
DecodeStatus BmpDecoder::RunLengths(RowSink* rows)
{
    if (!m_source.Seek(m_pixelOffset))
        return DecodeStatus::kUnreadable;
    const bool fourBits = m_compression == kRle4;
    // The row being drawn, as palette indices, and as colours when it is given out.
    std::vector<std::uint8_t> indices(rows ? m_width : 0);
    std::vector<std::uint8_t> pixels(rows ? static_cast<std::size_t>(m_width) * 3 : 0);
    std::uint64_t row = 0;
    std::uint64_t x = 0;
    const auto put = [&](unsigned index) {
        // Pixels past the right edge are dropped but still counted, and do not wrap to the next
        // row: a run of 8 in a row of 5 loses 3.
        if (x < indices.size())
            indices[x] = static_cast<std::uint8_t>(index);
        ++x;
    };
    // Gives out the row drawn so far (rows are bottom up) and starts the next one empty.
    const auto endRow = [&] {
        // A move command can pass the top of the picture; without this test the row number below
        // would wrap around.
        if (rows && row < m_height) {
            for (std::uint32_t i = 0; i < m_width; ++i)
                std::copy_n(&m_palette[indices[i] * 3u], 3, &pixels[i * 3u]);
            rows->Row(static_cast<std::uint32_t>(m_height - 1 - row), 0, m_width, pixels.data());
            // Back to index 0, so that pixels the next row's commands skip take the first colour
            // and not this row's.
            std::fill(indices.begin(), indices.end(), 0);
        }
        ++row;
        x = 0;
    };
    while (row < m_height) {
        const int count = ReadByte(m_source);
        const int code = ReadByte(m_source);
        if (count < 0 || code < 0)
            return DecodeStatus::kUnreadable;
        if (count > 0) {
            // A run of one value, or in four bits of two alternating ones.
            if (rows) {
                // At 4 bits the high half comes first: count 5 with code 0x37 draws 3, 7, 3, 7, 3.
                for (int i = 0; i < count; ++i)
                    put(fourBits ? (i % 2 == 0 ? code >> 4 : code & 0x0F) : static_cast<unsigned>(code));
            }
            continue;
        }
        // A count of 0 makes the second byte a command: 0 ends the row, 1 the picture, 2 moves,
        // and 3 to 255 announce that many literal pixels.
        if (code == 0) {
            endRow();
            if (Stopped())
                return DecodeStatus::kStopped;
        } else if (code == 1) {
            // The end of the picture: the rows not drawn stay empty.
            if (rows) {
                // The first pass gives out the row in progress with what was drawn in it; the
                // others are blank.
                while (row < m_height)
                    endRow();
            }
            return DecodeStatus::kDecoded;
        } else if (code == 2) {
            const int right = ReadByte(m_source);
            const int down = ReadByte(m_source);
            if (right < 0 || down < 0)
                return DecodeStatus::kUnreadable;
            // Right and down (up the picture): the rows passed stay empty, as do the pixels skipped.
            const std::uint64_t column = x + static_cast<std::uint64_t>(right);
            for (int i = 0; i < down; ++i)
                endRow();
            // Set after the loop because endRow puts x back to 0. From x = 10, a move of 5 right
            // and 2 down lands two rows on at x = 15.
            x = column;
            if (Stopped())
                return DecodeStatus::kStopped;
        } else {
            // Literal pixels, padded to an even number of bytes.
            const std::size_t bytes = fourBits ? (code + 1) / 2 : code;
            if (rows) {
                // Large enough for any command, as the pixel count is a single byte.
                unsigned char literal[255];
                if (m_source.Read(literal, bytes) != bytes)
                    return DecodeStatus::kUnreadable;
                for (int i = 0; i < code; ++i)
                    put(fourBits ? (i % 2 == 0 ? literal[i / 2] >> 4 : literal[i / 2] & 0x0F) : literal[i]);
                // Five 4-bit pixels take 3 bytes and one of padding, which has to be skipped or
                // the next command would be read one byte early.
                if (bytes % 2 != 0 && !m_source.Seek(m_source.Position() + 1))
                    return DecodeStatus::kUnreadable;
            } else if (!m_source.Seek(m_source.Position() + bytes + bytes % 2)) {
                return DecodeStatus::kUnreadable;
            }
        }
    }
    // Reached when the last row was ended or passed, so the end mark itself may be absent.
    return DecodeStatus::kDecoded;
}

}  // namespace codecs
