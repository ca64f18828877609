/*
 * Walks the marker segments at the front of a JPEG held in memory, without decoding, and collects
 * the picture's size, the EXIF and XMP payloads and the place where the body begins.
 * ScanJpegHeader steps from marker to marker by each segment's length and stops at the first scan,
 * the end marker or anything malformed, keeping what it found until then. The result counts as
 * valid once a marker other than APP0 or APP1 ends the leading run.
 */
#include "codecs/JpegHeader.h"

namespace codecs {
namespace {

constexpr unsigned char kApp0 = 0xE0;
constexpr unsigned char kApp1 = 0xE1;
constexpr unsigned char kStartOfScan = 0xDA;
constexpr unsigned char kEndOfImage = 0xD9;
// The length is given because the signature contains NULs, at which a plain string constructor
// would stop.
constexpr std::string_view kExifSignature("Exif\0\0", 6);
constexpr std::string_view kXmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);

unsigned Byte(std::string_view bytes, std::size_t at)
{
    // Without the cast, a signed char of 0xFF would become a huge unsigned value and match no
    // marker.
    return static_cast<unsigned char>(bytes[at]);
}

unsigned BigEndian16(std::string_view bytes, std::size_t at)
{
    return Byte(bytes, at) << 8 | Byte(bytes, at + 1);
}

// Markers that stand alone, without a length: TEM and RST0..RST7.
bool IsStandalone(unsigned marker)
{
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

}  // namespace

bool IsFrameMarker(unsigned marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

JpegHeader ScanJpegHeader(std::string_view bytes)
{
    JpegHeader header;
    if (bytes.size() < 4 || Byte(bytes, 0) != 0xFF || Byte(bytes, 1) != 0xD8)
        return header;
    header.lead = bytes.substr(0, 2);
    bool leadingRun = true;
    std::size_t at = 2;
    while (at + 2 <= bytes.size()) {
        if (Byte(bytes, at) != 0xFF)
            break;
        const unsigned marker = Byte(bytes, at + 1);
        if (marker == 0xFF) {  // fill byte
            // Advances by one byte only, as the second 0xFF may itself begin the marker.
            ++at;
            continue;
        }
        if (IsStandalone(marker)) {
            at += 2;
            continue;
        }
        const bool app0 = marker == kApp0;
        const bool app1 = marker == kApp1;
        // Done before the checks that leave the loop, so a scan or a cut-off segment right after
        // the run still sets bodyStart.
        if (leadingRun && !app0 && !app1) {
            leadingRun = false;
            header.bodyStart = at;
        }
        if (marker == kStartOfScan || marker == kEndOfImage || at + 4 > bytes.size())
            break;
        // The length counts its own two bytes but not the marker: 16 means 14 bytes of payload and
        // a step of 18.
        const std::size_t length = BigEndian16(bytes, at + 2);
        if (length < 2 || at + 2 + length > bytes.size())
            break;
        const std::string_view payload = bytes.substr(at + 4, length - 2);
        if (leadingRun && app0)
            header.lead.append(bytes.substr(at, 2 + length));
        if (app1 && header.exif.empty() && payload.starts_with(kExifSignature))
            header.exif = payload.substr(kExifSignature.size());
        if (app1 && header.xmp.empty() && payload.starts_with(kXmpSignature))
            header.xmp = payload.substr(kXmpSignature.size());
        // The payload holds the precision, then height and width: 08 01 E0 02 80 gives 480 rows of
        // 640 pixels.
        if (IsFrameMarker(marker) && payload.size() >= 5) {
            header.height = static_cast<int>(BigEndian16(payload, 1));
            header.width = static_cast<int>(BigEndian16(payload, 3));
        }
        at += 2 + length;
    }
    header.valid = !leadingRun;
    if (!header.valid)
        header.lead.clear();
    return header;
}

}  // namespace codecs
