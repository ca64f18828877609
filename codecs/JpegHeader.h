#pragma once

#include <string>
#include <string_view>

namespace codecs {

// What the first bytes of a JPEG file say, read by hand without libjpeg: enough to copy a file's
// leading segments and EXIF into another (saving a panorama).
struct JpegHeader {
    bool valid = false;  // starts with SOI and its leading APP0/APP1 run ends within the bytes
    // SOI and the APP0 segments (JFIF) of the leading run of APP0 and APP1 segments.
    std::string lead;
    // Where the file goes on after that run: the APP1 segments in it (EXIF, XMP) are dropped.
    std::size_t bodyStart = 0;
    std::string_view exif;  // the TIFF bytes of the first "Exif" APP1 segment before the scan; may be empty
    std::string_view xmp;  // the packet of the first XMP APP1 segment before the scan; may be empty
    int width = 0;  // from the frame header, 0 when it lies beyond the bytes
    int height = 0;
};

// SOF0..SOF15 but DHT (C4), JPG (C8) and DAC (CC), which share the range.
bool IsFrameMarker(unsigned marker);

// Reads the segments of `bytes` (the start of a file, any length) up to the first scan. Never reads
// past the bytes; anything that is not a JPEG comes back not valid.
JpegHeader ScanJpegHeader(std::string_view bytes);

}  // namespace codecs
