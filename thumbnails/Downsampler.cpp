/*
 * Shrinks a picture while it is being decoded and lets the codecs read from a Qt device. FitSize
 * gives the target size; a Downsampler built with it gets Start once the picture's size is known,
 * then Row for the pixels as they come, and Result at the end. Row only adds to one running sum
 * per target pixel and Result does the dividing, so memory grows with the target and the source
 * width, not with the source height. DeviceSource counts offsets from where the device stood when
 * it was wrapped.
 */
#include "thumbnails/Downsampler.h"

#include <algorithm>

namespace thumbnails::detail {

QSize FitSize(std::uint64_t width, std::uint64_t height, int size)
{
    // A size of zero or less becomes 1, and one above kMaxThumbnailSize is cut to it.
    const std::uint64_t edge = static_cast<std::uint64_t>(std::clamp(size, 1, kMaxThumbnailSize));
    // The invalid size returned here counts as empty, so Start refuses it as a target.
    if (width == 0 || height == 0)
        return {};
    if (width <= edge && height <= edge)
        return QSize(static_cast<int>(width), static_cast<int>(height));
    // Rounded to the nearest pixel, so a 4000 x 3000 photo gives 128 x 96.
    if (width >= height)
        return QSize(static_cast<int>(edge),
                     static_cast<int>(std::max<std::uint64_t>(1, (height * edge + width / 2) / width)));
    // A 1 x 10000 strip at 128 would round to a width of 0, (128 + 5000) / 10000; the maximum
    // keeps it at 1.
    return QSize(static_cast<int>(std::max<std::uint64_t>(1, (width * edge + height / 2) / height)),
                 static_cast<int>(edge));
}

Downsampler::Downsampler(QSize target)
    : m_target(target)
{
}

bool Downsampler::Start(std::uint32_t width, std::uint32_t height, codecs::PixelLayout layout)
{
    m_nSourceWidth = width;
    m_nSourceHeight = height;
    m_layout = layout;
    // Checked before anything is divided by the width or allocated.
    if (m_target.isEmpty() || width == 0 || height == 0)
        return false;
    m_columnOf.resize(width);
    // Assigning, not resizing, also clears sums left from an earlier Start.
    m_sums.assign(static_cast<std::size_t>(m_target.width()) * static_cast<std::size_t>(m_target.height()), {});
    // Worked out once for all rows. From 640 to 128 columns, 0 to 4 go to column 0, 5 to 1 and 639
    // to 127; the 64-bit product cannot overflow.
    for (std::uint32_t x = 0; x < width; ++x)
        m_columnOf[x] = static_cast<std::uint32_t>(std::uint64_t(x) * std::uint64_t(m_target.width()) / width);
    return true;
}

void Downsampler::Row(std::uint32_t y, std::uint32_t x, std::uint32_t count, const std::uint8_t* pixels)
{
    // Before Start the height is 0, so this also returns ahead of the division below.
    if (y >= m_nSourceHeight || x >= m_nSourceWidth)
        return;
    // Cannot wrap, because x is already known to be less than the width.
    count = std::min(count, m_nSourceWidth - x);
    const std::uint64_t targetRow = std::uint64_t(y) * std::uint64_t(m_target.height()) / m_nSourceHeight;
    Sum* row = m_sums.data() + targetRow * static_cast<std::uint64_t>(m_target.width());
    const std::uint32_t* columnOf = m_columnOf.data() + x;
    switch (m_layout) {
    case codecs::PixelLayout::kRgb:
        for (std::uint32_t i = 0; i < count; ++i, pixels += 3) {
            Sum& sum = row[columnOf[i]];
            sum.red += pixels[0];
            sum.green += pixels[1];
            sum.blue += pixels[2];
            // Counts as fully opaque, which lets Result choose RGB32.
            sum.alpha += 255;
            ++sum.count;
        }
        break;
    case codecs::PixelLayout::kRgba:
        // Averaged premultiplied, so a transparent pixel's colour does not bleed into its neighbours.
        for (std::uint32_t i = 0; i < count; ++i, pixels += 4) {
            Sum& sum = row[columnOf[i]];
            const std::uint32_t alpha = pixels[3];
            // Scales by alpha with rounding: 200 at alpha 128 adds (25600 + 127) / 255 = 100, and
            // alpha 0 adds nothing.
            sum.red += (pixels[0] * alpha + 127) / 255;
            sum.green += (pixels[1] * alpha + 127) / 255;
            sum.blue += (pixels[2] * alpha + 127) / 255;
            sum.alpha += alpha;
            ++sum.count;
        }
        break;
    case codecs::PixelLayout::kRgbaPremultiplied:
        for (std::uint32_t i = 0; i < count; ++i, pixels += 4) {
            Sum& sum = row[columnOf[i]];
            // These colours are already multiplied by alpha, so they are added as they are.
            sum.red += pixels[0];
            sum.green += pixels[1];
            sum.blue += pixels[2];
            sum.alpha += pixels[3];
            ++sum.count;
        }
        break;
    }
}

QImage Downsampler::Result() const
{
    if (m_sums.empty())
        return {};
    // A target pixel that received nothing passes too, as 0 equals 255 * 0.
    const bool opaque = std::all_of(m_sums.begin(), m_sums.end(),
                                    [](const Sum& sum) { return sum.alpha == 255u * sum.count; });
    QImage image(m_target, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    for (int y = 0; y < m_target.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const Sum* sums
            = m_sums.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_target.width());
        for (int x = 0; x < m_target.width(); ++x) {
            const Sum& sum = sums[x];
            // Avoids dividing by zero where no pixel arrived; such a spot turns out black in an
            // opaque image and transparent otherwise.
            const std::uint64_t count = std::max<std::uint32_t>(sum.count, 1);
            const auto average = [count](std::uint64_t total) { return int((total + count / 2) / count); };
            // Premultiplied colour never exceeds alpha in the sums, nor, rounded the same way, here.
            const int alpha = opaque ? 255 : average(sum.alpha);
            // The premultiplied format needs every colour to be at most alpha, and Row does not
            // check that for kRgbaPremultiplied input.
            line[x] = qRgba(std::min(average(sum.red), alpha), std::min(average(sum.green), alpha),
                            std::min(average(sum.blue), alpha), alpha);
        }
    }
    return image;
}

std::size_t DeviceSource::Read(void* buffer, std::size_t size)
{
    const qint64 count = m_device.read(static_cast<char*>(buffer), static_cast<qint64>(size));
    // QIODevice::read gives -1 on an error; here that looks the same as the end of the data.
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

bool DeviceSource::Seek(std::uint64_t offset)
{
    const qint64 position = m_nStart + static_cast<qint64>(offset);
    // Seeking exactly to the end is allowed, anything past it is refused.
    if (offset > Size() || !m_device.seek(position))
        return false;
    return true;
}

std::uint64_t DeviceSource::Position() const
{
    return static_cast<std::uint64_t>(m_device.pos() - m_nStart);
}

std::uint64_t DeviceSource::Size() const
{
    // Leaves out what lies before the starting position, matching the offsets of Seek and
    // Position.
    const qint64 size = m_device.size() - m_nStart;
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

}  // namespace thumbnails::detail
