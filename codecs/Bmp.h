#pragma once

#include "codecs/ByteSource.h"
#include "codecs/Limits.h"
#include "codecs/RowSink.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace codecs {

// One Windows or OS/2 bitmap, read by hand: uncompressed rows of 1, 4 or 8 bits a pixel through a
// palette, of 16 or 32 bits through bit masks (5-5-5 and 8-8-8 without masks), of 24 bits; and
// run-length encoded rows of 4 or 8 bits. Nothing is held but one row.
class BmpDecoder {
public:
    // `stop`, when given, is polled between rows; raised, the decode ends as kStopped.
    BmpDecoder(ByteSource& source, const Budget& budget, const std::atomic<bool>* stop = nullptr);

    // Reads the headers (and the bit masks) and checks the picture's size against the budget.
    DecodeStatus ReadHeader();
    std::uint32_t Width() const { return m_width; }
    std::uint32_t Height() const { return m_height; }

    // Whether the file holds the whole picture, drawing nothing: every row of an uncompressed one,
    // the run-length commands of an encoded one up to its end mark or its last row.
    DecodeStatus Check();
    // Decodes the picture into `rows` in the file's order of rows (bottom up unless the file says
    // top down), as RGB, or as RGBA (alpha straight) when bit masks give an alpha channel. Pixels
    // that run-length commands skip take the palette's first colour.
    DecodeStatus Decode(RowSink& rows);

private:
    struct Masks {
        std::uint32_t red = 0, green = 0, blue = 0, alpha = 0;
    };

    bool IsEncoded() const;
    bool Stopped() const { return m_stop && m_stop->load(std::memory_order_relaxed); }
    // The file's bytes of one uncompressed row.
    std::uint64_t Stride() const;
    bool ReadPalette();
    DecodeStatus DecodeRows(RowSink& rows);
    // Follows the run-length commands to the end mark or the last row, drawing into `rows` when
    // given; unreadable when the data ends first.
    DecodeStatus RunLengths(RowSink* rows);

    ByteSource& m_source;
    Budget m_budget;
    const std::atomic<bool>* m_stop;
    std::uint32_t m_infoSize = 0;
    std::uint32_t m_pixelOffset = 0;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    bool m_topDown = false;
    std::uint32_t m_bitCount = 0;
    std::uint32_t m_compression = 0;
    std::uint32_t m_colorsUsed = 0;
    std::uint64_t m_paletteOffset = 0;  // where the palette starts in the file
    Masks m_masks;
    std::array<std::uint8_t, 256 * 3> m_palette{};  // RGB; entries the file lacks stay black
};

}  // namespace codecs
