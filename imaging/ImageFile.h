#pragma once

#include "codecs/Limits.h"

#include <cstdint>
#include <string>

namespace imaging {

// The format code that asks for the JPEG decoder first.
inline constexpr int kFormatJpeg = 3;

// Bounds on what one Load may cost; the defaults admit real photos of 200 megapixels and more.
using codecs::ImageLimits;

// An image loaded from a file. Only the stored dimensions are kept: the file goes through its
// decoder to the end, so a file the decoder refuses is refused, but nothing is drawn that the
// answer does not need (a JPEG scan whose data could only draw warnings is not decoded at all).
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
