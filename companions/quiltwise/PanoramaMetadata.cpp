/*
 * Turns the EXIF of the first and last photo and the text of the stitching project into the
 * metadata segments of a panorama. MetadataSegments sets up Exiv2, then joins the results of
 * ExifSegment and XmpSegment, each of which may come back empty. ExifSegment filters the first
 * photo's tags and adds our own; XmpSegment parses the project, asks GeometryOf where the picture
 * lies and writes that with the dates of both photos. Exceptions from building a segment are
 * caught, so that metadata trouble costs the metadata and not the panorama.
 */
#include "companions/quiltwise/PanoramaMetadata.h"

#include <exiv2/exiv2.hpp>

#include <cmath>
#include <mutex>

namespace quiltwise {
namespace {

constexpr const char* kGPanoNamespace = "http://ns.google.com/photos/1.0/panorama/";
// A JPEG segment's length field counts itself and holds at most 65535.
constexpr std::size_t kMaxSegmentPayload = 65533;
// Whitelisted tags are short texts and numbers; anything longer is not what its name says.
constexpr long kMaxTagBytes = 1024;

// Date taken, camera, lens and exposure. GPS tags are all taken (Exif.GPSInfo.*).
constexpr const char* kCopiedTags[] = {
    "Exif.Image.Make", "Exif.Image.Model", "Exif.Image.DateTime", "Exif.Image.Artist",
    "Exif.Image.Copyright", "Exif.Photo.DateTimeOriginal", "Exif.Photo.DateTimeDigitized",
    "Exif.Photo.SubSecTimeOriginal", "Exif.Photo.SubSecTimeDigitized", "Exif.Photo.OffsetTime",
    "Exif.Photo.OffsetTimeOriginal", "Exif.Photo.OffsetTimeDigitized", "Exif.Photo.ExposureTime",
    "Exif.Photo.FNumber", "Exif.Photo.ExposureProgram", "Exif.Photo.ISOSpeedRatings",
    "Exif.Photo.ExposureBiasValue", "Exif.Photo.MeteringMode", "Exif.Photo.LightSource",
    "Exif.Photo.Flash", "Exif.Photo.FocalLength", "Exif.Photo.FocalLengthIn35mmFilm",
    "Exif.Photo.ExposureMode", "Exif.Photo.WhiteBalance", "Exif.Photo.SceneCaptureType",
    "Exif.Photo.LensSpecification", "Exif.Photo.LensMake", "Exif.Photo.LensModel",
};

// Runs once per process because the log level, the XMP toolkit and the namespace table are global
// to Exiv2. The namespace has to be registered before XmpSegment uses its "Xmp.GPano." keys: Exiv2
// refuses a prefix it does not know.
void InitialiseExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Damaged input is handled by dropping it, not by printing to the job's log.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
        Exiv2::XmpProperties::registerNs(kGPanoNamespace, "GPano");
    });
}

// The size limit comes first and so holds for GPS tags as well. Outside that group the whole key
// must match, which keeps out the tags describing the embedded thumbnail, as their keys name
// another group.
bool IsCopied(const Exiv2::Exifdatum& datum)
{
    if (datum.size() > kMaxTagBytes)
        return false;
    if (datum.groupName() == "GPSInfo")
        return true;
    const std::string key = datum.key();
    for (const char* copied : kCopiedTags) {
        if (key == copied)
            return true;
    }
    return false;
}

// The whitelisted tags of `tiff`; empty when it does not decode.
Exiv2::ExifData CopiedTags(std::string_view tiff, std::string& log)
{
    Exiv2::ExifData copied;
    if (tiff.empty())
        return copied;
    try {
        Exiv2::ExifData all;
        Exiv2::ExifParser::decode(all, reinterpret_cast<const Exiv2::byte*>(tiff.data()),
                                  static_cast<uint32_t>(tiff.size()));
        for (const auto& datum : all) {
            if (IsCopied(datum))
                copied.add(datum);
        }
    } catch (...) {
        log += "the first photo's EXIF does not decode: left out\n";
        copied.clear();
    }
    return copied;
}

// DateTimeOriginal as XMP writes dates ("2026-07-04T18:30:00"), or "" when there is none.
std::string DateTaken(std::string_view tiff)
{
    if (tiff.empty())
        return {};
    try {
        Exiv2::ExifData all;
        Exiv2::ExifParser::decode(all, reinterpret_cast<const Exiv2::byte*>(tiff.data()),
                                  static_cast<uint32_t>(tiff.size()));
        const auto found = all.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
        if (found == all.end())
            return {};
        std::string date = found->toString();
        // "YYYY:MM:DD HH:MM:SS"
        if (date.size() < 19 || date[4] != ':' || date[7] != ':' || date[10] != ' ')
            return {};
        // The length test above makes the fixed positions valid. "2026:07:04 18:30:00" becomes
        // "2026-07-04T18:30:00", and whatever follows the 19th character is cut off.
        date.resize(19);
        date[4] = '-';
        date[7] = '-';
        date[10] = 'T';
        return date;
    } catch (...) {
        return {};
    }
}

// Signature and payload together must not exceed kMaxSegmentPayload, since the length is stored in
// two bytes, high byte first. A signature of 6 bytes and a payload of 1000 give 1008, stored as 03
// F0.
std::string Segment(std::string_view signature, std::string_view payload)
{
    const std::size_t length = 2 + signature.size() + payload.size();
    std::string segment = "\xFF\xE1";
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xFF);
    segment.append(signature);
    segment.append(payload);
    return segment;
}

std::string ExifSegment(const MetadataSources& sources, std::string& log)
{
    Exiv2::ExifData exif = CopiedTags(sources.firstPhotoExif, log);
    // Our own tags are set on whatever was copied, even on nothing, so the segment is still made
    // when the first photo has no usable EXIF.
    exif["Exif.Image.Orientation"] = uint16_t(1);
    exif["Exif.Image.Software"] = std::string("Quiltwise ") + QUILTWISE_VERSION;
    exif["Exif.Photo.PixelXDimension"] = uint32_t(sources.width);
    exif["Exif.Photo.PixelYDimension"] = uint32_t(sources.height);
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    constexpr std::string_view kSignature("Exif\0\0", 6);
    if (blob.size() + kSignature.size() > kMaxSegmentPayload) {
        log += "EXIF too big for its segment: left out\n";
        return {};
    }
    return Segment(kSignature, std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
}

std::string XmpSegment(const MetadataSources& sources)
{
    // No project, no geometry, a failed encoding and an oversized packet all give "" without a
    // line in the log; only an exception is noted, by MetadataSegments.
    const auto project = ParseProject(sources.finalProject);
    if (!project)
        return {};
    const auto geometry = GeometryOf(*project, sources.width, sources.height);
    if (!geometry)
        return {};
    Exiv2::XmpData xmp;
    const auto set = [&xmp](const char* name, const std::string& value) {
        xmp[std::string("Xmp.GPano.") + name] = value;
    };
    set("ProjectionType", geometry->projectionType);
    set("UsePanoramaViewer", "True");
    set("CroppedAreaImageWidthPixels", std::to_string(sources.width));
    set("CroppedAreaImageHeightPixels", std::to_string(sources.height));
    set("FullPanoWidthPixels", std::to_string(geometry->fullWidth));
    set("FullPanoHeightPixels", std::to_string(geometry->fullHeight));
    set("CroppedAreaLeftPixels", std::to_string(geometry->croppedLeft));
    set("CroppedAreaTopPixels", std::to_string(geometry->croppedTop));
    set("SourcePhotosCount", std::to_string(sources.photoCount));
    // A photo without a usable date leaves its property out rather than writing it empty.
    if (const std::string first = DateTaken(sources.firstPhotoExif); !first.empty())
        set("FirstPhotoDate", first);
    if (const std::string last = DateTaken(sources.lastPhotoExif); !last.empty())
        set("LastPhotoDate", last);
    set("StitchingSoftware", std::string("Quiltwise ") + QUILTWISE_VERSION);
    std::string packet;
    if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat)
        != 0)
        return {};
    constexpr std::string_view kSignature("http://ns.adobe.com/xap/1.0/\0", 29);
    if (packet.size() + kSignature.size() > kMaxSegmentPayload)
        return {};
    return Segment(kSignature, packet);
}

}  // namespace

// The project's width, height and field of view describe the whole canvas; the crop offsets say
// where the stitched part begins on it. The canvas is extended to 360 degrees, centred in that
// full area, and the crop offsets are then added to its margins.
std::optional<PanoramaGeometry> GeometryOf(const ProjectFacts& project, int width, int height)
{
    constexpr int kCylindrical = 1;
    constexpr int kEquirectangular = 2;
    if (project.projection != kCylindrical && project.projection != kEquirectangular)
        return std::nullopt;
    const double fieldOfView = project.fieldOfView;
    // The negated range also refuses NaN, which an ordinary "<= 0 or > 360" test would let
    // through. It keeps zero out of the division below too.
    if (!(fieldOfView > 0 && fieldOfView <= 360) || project.width <= 0 || project.height <= 0 || width <= 0
        || height <= 0 || project.cropLeft < 0 || project.cropTop < 0 || project.cropLeft >= project.width
        || project.cropTop >= project.height)
        return std::nullopt;
    PanoramaGeometry geometry;
    // A canvas 6000 pixels wide over 180 degrees gives a full width of 12000. The limit is tested
    // on the double because converting one too large for an int is undefined.
    const double fullWidth = std::round(project.width * 360.0 / fieldOfView);
    if (fullWidth > 1e6)
        return std::nullopt;
    geometry.fullWidth = static_cast<int>(fullWidth);
    if (project.projection == kEquirectangular) {
        geometry.projectionType = "equirectangular";
        // The canvas's middle row is the horizon; the sphere is half as high as it is wide.
        geometry.fullHeight = geometry.fullWidth / 2;
        // With a full height of 6000, a canvas of 3000 and a crop starting 100 down, this gives
        // 1500 + 100 = 1600. A canvas higher than the sphere makes the first term negative, which
        // the crop may make up for: a height of 6200 with the same crop gives 0.
        geometry.croppedTop = (geometry.fullHeight - project.height) / 2 + project.cropTop;
    } else {
        geometry.projectionType = "cylindrical";
        geometry.fullHeight = project.height;
        geometry.croppedTop = project.cropTop;
    }
    geometry.croppedLeft = (geometry.fullWidth - project.width) / 2 + project.cropLeft;
    // The fit is tested with the panorama's real pixel size, so a project that does not match the
    // picture gives no geometry instead of a misplaced one.
    if (geometry.croppedTop < 0 || geometry.croppedLeft < 0 || geometry.croppedLeft + width > geometry.fullWidth
        || geometry.croppedTop + height > geometry.fullHeight)
        return std::nullopt;
    return geometry;
}

std::string MetadataSegments(const MetadataSources& sources, std::string& log)
{
    InitialiseExiv2();
    std::string segments;
    // Separate try blocks keep a failure in one segment from costing the other: if ExifSegment
    // throws, `segments` is still empty and XMP is appended to that.
    try {
        segments = ExifSegment(sources, log);
    } catch (...) {
        log += "EXIF could not be written: left out\n";
    }
    try {
        segments += XmpSegment(sources);
    } catch (...) {
        log += "XMP could not be written: left out\n";
    }
    return segments;
}

}  // namespace quiltwise
