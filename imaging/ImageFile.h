#pragma once

#include <cstdint>
#include <string>

namespace imaging {

// The format code that asks for the JPEG decoder first.
inline constexpr int kFormatJpeg = 3;

// Bounds on what one Load may cost. A file is refused, before its data is decoded where its
// headers tell, when decoding it would cost more than a fixed share plus a share in proportion to
// the file's size: a few hundred bytes cannot hold a real photo of 500 megapixels, but 100 MB can.
// The defaults admit real photos of 200 megapixels and more (JPEG, PNG, TIFF, BMP) and keep any file
// within about 1 s and 64 MB beyond what a real photo of its size needs.
struct ImageLimits {
    // The largest picture measured at all.
    std::uint64_t maxPixels = std::uint64_t { 1 } << 30;
    // Memory a decoder may hold at once (its buffers and tables; a progressive JPEG keeps every
    // coefficient of the picture): this much for any file, plus memoryPerFileByte for each byte of
    // it, never more than maxMemory.
    std::uint64_t baseMemory = std::uint64_t { 48 } << 20;
    std::uint64_t memoryPerFileByte = 64;
    std::uint64_t maxMemory = std::uint64_t { 3 } << 29;
    // Work, counted in bytes of decoded samples over all passes: this much for any file, plus
    // workPerFileByte for each byte of it.
    std::uint64_t baseWork = std::uint64_t { 512 } << 20;
    std::uint64_t workPerFileByte = 64;
};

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
