#pragma once

#include "thumbnails/ThumbnailReader.h"

#include <QIODevice>
#include <QImage>
#include <QSize>

#include <cstdint>
#include <vector>

namespace thumbnails::detail {

// The largest thumbnail edge a reader makes; it bounds the downsampler's own memory.
constexpr int kMaxThumbnailSize = 1024;

// The size a `width` x `height` picture takes with its longest edge at most `size`, keeping its
// shape; at least 1 x 1, never larger than the picture.
QSize FitSize(std::uint64_t width, std::uint64_t height, int size);

// Averages every source pixel into the thumbnail pixel it falls in (a box filter), so a picture is
// reduced a band of rows at a time and never held whole.
class Downsampler {
public:
    enum class Layout { Rgb, Rgba, RgbaPremultiplied };

    Downsampler(std::uint32_t sourceWidth, std::uint32_t sourceHeight, QSize target);

    // Adds `count` pixels of source row `y` starting at column `x`; pixels beyond the source are
    // ignored.
    void AddRow(std::uint32_t y, std::uint32_t x, std::uint32_t count, const std::uint8_t* pixels,
                Layout layout);
    // RGB32 when every pixel is opaque, else ARGB32_Premultiplied.
    QImage Result() const;

private:
    struct Sum {
        std::uint64_t red = 0, green = 0, blue = 0, alpha = 0;
        std::uint32_t count = 0;
    };
    std::uint32_t m_nSourceWidth;
    std::uint32_t m_nSourceHeight;
    QSize m_target;
    std::vector<std::uint32_t> m_columnOf;
    std::vector<Sum> m_sums;
};

// One reader per format; each takes the device at its start. `useExifThumbnail` false reads a
// picture found inside another's EXIF: its own EXIF is ignored.
QImage ReadJpeg(QIODevice& device, int size, const ReaderLimits& limits, bool useExifThumbnail);
QImage ReadPng(QIODevice& device, int size, const ReaderLimits& limits);
QImage ReadTiff(QIODevice& device, int size, const ReaderLimits& limits);
QImage ReadBmp(QIODevice& device, int size, const ReaderLimits& limits);

}  // namespace thumbnails::detail
