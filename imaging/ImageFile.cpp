#include "imaging/ImageFile.h"

#include "imaging/FormatProbes.h"
#include "handheld/TextEncoding.h"
#include "platform/FileStore.h"

namespace imaging {

namespace {

// The detection order. ICO, GIF, TGA, PCX and WBMP would sit between these; they have no decoder
// here, so they never claim a file.
constexpr detail::Probe kDetectionOrder[] = {
    detail::ProbeBmp,
    detail::ProbeJpeg,
    detail::ProbePng,
    detail::ProbeTiff,
};

}  // namespace

bool ImageFile::Load(const std::wstring& path, int format)
{
    Destroy();
    std::uint64_t size = 0;
    // Only regular files: a FIFO would block the reads, and a device such as /dev/zero never ends.
    const platform::FileDescriptor fd = platform::OpenRegularFile(ToMultiByte(path), size);
    if (!fd.IsOpen())
        return false;
    const codecs::Budget budget = codecs::BudgetFor(m_limits, size);

    std::uint32_t width = 0;
    const bool triedJpeg = format == kFormatJpeg;
    if (triedJpeg) {
        codecs::DescriptorSource file(fd.Get(), size);
        if (detail::ProbeJpeg(file, budget, width)) {
            m_nWidth = width;
            return true;
        }
    }
    for (const detail::Probe probe : kDetectionOrder) {
        // The JPEG probe gives the same answer on the same bytes; once is enough.
        if (triedJpeg && probe == detail::ProbeJpeg)
            continue;
        codecs::DescriptorSource file(fd.Get(), size);
        if (probe(file, budget, width)) {
            m_nWidth = width;
            return true;
        }
    }
    return false;
}

}  // namespace imaging
