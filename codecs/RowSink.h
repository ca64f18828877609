#pragma once

#include <cstdint>

namespace codecs {

enum class DecodeStatus {
    kDecoded,
    kUnreadable,  // not of the format, broken, or beyond the limits
    kDamaged,  // readable, but truncated or garbled as the decoder's warning policy judges it
    kStopped,  // the stop flag was raised
};

enum class PixelLayout {
    kRgb,  // 3 bytes a pixel
    kRgba,  // 4 bytes a pixel, alpha straight
    kRgbaPremultiplied,  // 4 bytes a pixel, colour multiplied by alpha
};

// Where a decoder puts the picture, a run of pixels at a time (a row, or a tile's share of one).
class RowSink {
public:
    virtual ~RowSink() = default;
    // Called once before any pixel; false ends the decode as unreadable.
    virtual bool Start(std::uint32_t width, std::uint32_t height, PixelLayout layout) = 0;
    // `count` pixels of row `y` from column `x`, none beyond the picture.
    virtual void Row(std::uint32_t y, std::uint32_t x, std::uint32_t count, const std::uint8_t* pixels) = 0;
};

}  // namespace codecs
