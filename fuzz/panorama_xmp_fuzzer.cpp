// A panorama's first bytes as Glimmerpane reads them to tell a full circle: the JPEG header scan,
// then the GPano fields of the XMP packet it finds; the same bytes are also read as a packet of
// their own, which reaches the XMP reader without a JPEG around it. Any bytes: a panorama in the
// history may be anyone's file. Widths stay within their range, and the projection comes from
// the bytes.
#include "codecs/JpegHeader.h"
#include "codecs/PanoramaXmp.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Check(std::string_view packet)
{
    const codecs::PanoramaXmp xmp = codecs::ReadPanoramaXmp(packet);
    for (const int width : {xmp.fullPanoWidth, xmp.croppedAreaImageWidth}) {
        if (width < 0 || width > 999'999'999)
            std::abort();
    }
    if (xmp.projectionType.size() > packet.size())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string_view xmp = codecs::ScanJpegHeader(bytes).xmp;
    if (!xmp.empty() && (xmp.data() < bytes.data() || xmp.data() + xmp.size() > bytes.data() + size))
        std::abort();
    Check(xmp);
    Check(bytes);
    return 0;
}
