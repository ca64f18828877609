#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace imaging {

// The format code that asks for the JPEG decoder first.
inline constexpr int kFormatJpeg = 3;

// Bounds on what one Load may cost. An image beyond them is refused, not decoded.
struct ImageLimits {
    std::uint64_t maxPixels = std::numeric_limits<std::uint64_t>::max();
    // Memory a decoder may take for its own tables and buffers (a progressive JPEG keeps every
    // coefficient of the image; a TIFF strip or tile is decoded whole).
    std::size_t maxDecoderMemory = std::size_t { 1 } << 30;
};

// An image loaded from a file. Only the stored dimensions are kept: the picture is decoded in
// full, so a broken file is refused, but row by row and then dropped.
class ImageFile {
public:
    ImageFile() = default;
    explicit ImageFile(const ImageLimits& limits)
        : m_limits(limits)
    {
    }

    // Decodes the regular file at `path` (bytes by ToMultiByte). With kFormatJpeg the JPEG decoder
    // goes first; when it fails, or for any other code, the format is detected by trying the
    // decoders in the order BMP, JPEG, PNG, TIFF. False, and an empty object, when none decodes it.
    bool Load(const std::wstring& path, int format);
    // Width in pixels as the file stores it (no orientation applied); 0 when empty.
    std::uint32_t GetWidth() const { return m_nWidth; }
    // Back to an empty object.
    void Destroy() { m_nWidth = 0; }

private:
    ImageLimits m_limits;
    std::uint32_t m_nWidth = 0;
};

}  // namespace imaging
