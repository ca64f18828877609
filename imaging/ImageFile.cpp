/*
 * Loads a picture by passing the converted path to DecodedWidth and keeping the width, or 0 on
 * failure.
 */
#include "imaging/ImageFile.h"

#include "handheld/TextEncoding.h"
#include "imaging/DecodeCheck.h"

namespace imaging {

bool ImageFile::Load(const std::wstring& path, int format)
{
    Destroy();
    const auto width = DecodedWidth(ToMultiByte(path), m_limits, { .jpegFirst = format == kFormatJpeg });
    m_nWidth = width.value_or(0);
    return width.has_value();
}

}  // namespace imaging
