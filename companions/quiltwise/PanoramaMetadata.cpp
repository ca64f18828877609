/*
 * Builds the EXIF and XMP segments that go into a panorama's JPEG, and works out the facts they
 * state. MetadataSegments filters the earliest photo's EXIF through a whitelist, adds the
 * panorama's own values, and appends an XMP packet whose numbers come from GeometryOf. PhotoDate
 * separately gives a photo's date in EXIF form, from its EXIF or else from the file's time.
 * Metadata is optional throughout: a part that cannot be read or written is left out and the rest
 * goes on. Exiv2 must be set up before use, so both functions that call into it start with
 * InitialiseExiv2.
 */
#include "companions/quiltwise/PanoramaMetadata.h"

#include "handheld/DisplayText.h"

#include <exiv2/exiv2.hpp>

#include <cctype>
#include <cmath>
#include <ctime>
#include <mutex>

namespace quiltwise {
namespace {

constexpr const char* kGPanoNamespace = "http://ns.google.com/photos/1.0/panorama/";
// A JPEG segment's length field counts itself and holds at most 65535.
constexpr std::size_t kMaxSegmentPayload = 65533;
// Whitelisted tags are short texts and numbers; anything longer is not what its name says.
constexpr long kMaxTagBytes = 1024;

// What a copied tag must be: its EXIF type, how many values at most, and for numbers the range of
// each (a rational's quotient).
struct CopiedTag {
    const char* key;
    Exiv2::TypeId type;
    // For text this counts bytes with the closing NUL: a date of 19 characters needs 20, a
    // one-letter reference 2.
    long maxCount;
    double low = 0;
    double high = 0;  // no range check when not above `low`
};

// Date taken, camera, lens, exposure and where the photo was taken.
const CopiedTag kCopiedTags[] = {
    {"Exif.Image.Make", Exiv2::asciiString, 128},
    {"Exif.Image.Model", Exiv2::asciiString, 128},
    {"Exif.Image.DateTime", Exiv2::asciiString, 20},
    {"Exif.Image.Artist", Exiv2::asciiString, 256},
    {"Exif.Image.Copyright", Exiv2::asciiString, 256},
    {"Exif.Photo.DateTimeOriginal", Exiv2::asciiString, 20},
    {"Exif.Photo.DateTimeDigitized", Exiv2::asciiString, 20},
    {"Exif.Photo.SubSecTimeOriginal", Exiv2::asciiString, 10},
    {"Exif.Photo.SubSecTimeDigitized", Exiv2::asciiString, 10},
    {"Exif.Photo.OffsetTime", Exiv2::asciiString, 7},
    {"Exif.Photo.OffsetTimeOriginal", Exiv2::asciiString, 7},
    {"Exif.Photo.OffsetTimeDigitized", Exiv2::asciiString, 7},
    {"Exif.Photo.ExposureTime", Exiv2::unsignedRational, 1, 0, 3600},
    {"Exif.Photo.FNumber", Exiv2::unsignedRational, 1, 0, 1000},
    {"Exif.Photo.ExposureProgram", Exiv2::unsignedShort, 1, 0, 9},
    {"Exif.Photo.ISOSpeedRatings", Exiv2::unsignedShort, 2, 0, 65535},
    {"Exif.Photo.ExposureBiasValue", Exiv2::signedRational, 1, -100, 100},
    {"Exif.Photo.MeteringMode", Exiv2::unsignedShort, 1, 0, 255},
    {"Exif.Photo.LightSource", Exiv2::unsignedShort, 1, 0, 255},
    {"Exif.Photo.Flash", Exiv2::unsignedShort, 1, 0, 0xFFFF},
    {"Exif.Photo.FocalLength", Exiv2::unsignedRational, 1, 0, 100000},
    {"Exif.Photo.FocalLengthIn35mmFilm", Exiv2::unsignedShort, 1, 0, 65535},
    {"Exif.Photo.ExposureMode", Exiv2::unsignedShort, 1, 0, 2},
    {"Exif.Photo.WhiteBalance", Exiv2::unsignedShort, 1, 0, 1},
    {"Exif.Photo.SceneCaptureType", Exiv2::unsignedShort, 1, 0, 3},
    {"Exif.Photo.LensSpecification", Exiv2::unsignedRational, 4, 0, 100000},
    {"Exif.Photo.LensMake", Exiv2::asciiString, 128},
    {"Exif.Photo.LensModel", Exiv2::asciiString, 128},
    // Position: only the tags that say where and when, each within the earth's and the clock's
    // ranges; what a GPS unit adds beyond them stays behind.
    {"Exif.GPSInfo.GPSVersionID", Exiv2::unsignedByte, 4, 0, 255},
    {"Exif.GPSInfo.GPSLatitudeRef", Exiv2::asciiString, 2},
    {"Exif.GPSInfo.GPSLatitude", Exiv2::unsignedRational, 3, 0, 90},
    {"Exif.GPSInfo.GPSLongitudeRef", Exiv2::asciiString, 2},
    {"Exif.GPSInfo.GPSLongitude", Exiv2::unsignedRational, 3, 0, 180},
    {"Exif.GPSInfo.GPSAltitudeRef", Exiv2::unsignedByte, 1, 0, 1},
    {"Exif.GPSInfo.GPSAltitude", Exiv2::unsignedRational, 1, 0, 100000},
    {"Exif.GPSInfo.GPSTimeStamp", Exiv2::unsignedRational, 3, 0, 61},
    {"Exif.GPSInfo.GPSImgDirectionRef", Exiv2::asciiString, 2},
    {"Exif.GPSInfo.GPSImgDirection", Exiv2::unsignedRational, 1, 0, 360},
    {"Exif.GPSInfo.GPSDateStamp", Exiv2::asciiString, 11},
};

// The reference letters a GPS text tag may hold.
bool IsGpsReference(const std::string& key, const std::string& text)
{
    if (key == "Exif.GPSInfo.GPSLatitudeRef")
        return text == "N" || text == "S";
    if (key == "Exif.GPSInfo.GPSLongitudeRef")
        return text == "E" || text == "W";
    if (key == "Exif.GPSInfo.GPSImgDirectionRef")
        return text == "T" || text == "M";
    // Text tags other than these three have no fixed letters and pass.
    return true;
}

// The text of an ASCII tag without its closing NULs; nothing when it holds a control or invisible
// format character, or bytes that are not UTF-8, which a viewer would obey or garble.
std::optional<std::string> CleanText(const Exiv2::Exifdatum& datum)
{
    std::string text = datum.toString();
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    // Text the filter would change is refused whole rather than copied in an altered form.
    if (handheld::SafeDisplayText(text) != text)
        return std::nullopt;
    return text;
}

// A degrees, minutes, seconds triple within `limit` degrees.
bool IsAngle(const Exiv2::Exifdatum& datum, double limit)
{
    if (datum.count() != 3)
        return false;
    // 48, 51.5, 0 makes about 48.858 degrees. The sum matters at the edge: 90, 0, 0 passes as a
    // latitude, while 90, 0, 1 has each part in range but lies beyond the pole.
    const double degrees = datum.toFloat(0) + datum.toFloat(1) / 60 + datum.toFloat(2) / 3600;
    return datum.toFloat(1) < 60 && datum.toFloat(2) < 60 && degrees <= limit;
}

bool HasValidNumbers(const Exiv2::Exifdatum& datum, const CopiedTag& tag)
{
    for (long i = 0; i < datum.count(); ++i) {
        if (tag.type == Exiv2::unsignedRational || tag.type == Exiv2::signedRational) {
            // A zero denominator is no number.
            if (datum.toRational(i).second == 0)
                return false;
        }
        const double value = datum.toFloat(i);
        // The comparison with `low` and `high` is skipped when the table gives no range, but
        // infinity and NaN are refused either way.
        if (!std::isfinite(value) || (tag.high > tag.low && (value < tag.low || value > tag.high)))
            return false;
    }
    if (datum.key() == "Exif.GPSInfo.GPSLatitude")
        return IsAngle(datum, 90);
    if (datum.key() == "Exif.GPSInfo.GPSLongitude")
        return IsAngle(datum, 180);
    // The table can hold only one range for all three values, 0 to 61, which suits the seconds;
    // hours and minutes are narrowed here.
    if (datum.key() == "Exif.GPSInfo.GPSTimeStamp")
        return datum.count() == 3 && datum.toFloat(0) < 24 && datum.toFloat(1) < 60;
    return true;
}

// `datum` as it may be copied, or nothing when it is not a whitelisted tag of its type and range.
std::optional<Exiv2::Exifdatum> Copied(const Exiv2::Exifdatum& datum)
{
    const std::string key = datum.key();
    for (const CopiedTag& tag : kCopiedTags) {
        if (key != tag.key)
            continue;
        // Type and count are checked before any value is read, so the checks below can rely on
        // them.
        if (datum.typeId() != tag.type || datum.count() < 1 || datum.count() > tag.maxCount
            || datum.size() > kMaxTagBytes)
            return std::nullopt;
        if (tag.type != Exiv2::asciiString)
            return HasValidNumbers(datum, tag) ? std::optional(datum) : std::nullopt;
        const auto text = CleanText(datum);
        if (!text || text->empty() || !IsGpsReference(key, *text))
            return std::nullopt;
        // The copy keeps the key, and its value is written anew from the cleaned text, so surplus
        // closing NULs do not travel along.
        Exiv2::Exifdatum clean(datum);
        clean.setValue(*text);
        return clean;
    }
    return std::nullopt;
}

void InitialiseExiv2()
{
    static std::once_flag once;
    // Exiv2's XMP setup is global and not safe to run from two threads at once; call_once makes a
    // second caller wait until the first has finished. The prefix must be registered before
    // XmpSegment can build its "Xmp.GPano." keys.
    std::call_once(once, [] {
        // Damaged input is handled by dropping it, not by printing to the job's log.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
        Exiv2::XmpProperties::registerNs(kGPanoNamespace, "GPano");
    });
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
            if (auto kept = Copied(datum))
                copied.add(*kept);
        }
    } catch (...) {
        log += "the earliest photo's EXIF does not decode: left out\n";
        // Tags gathered before the exception are dropped too, so the result is either the complete
        // filtered set or nothing.
        copied.clear();
    }
    return copied;
}

// An EXIF date "YYYY:MM:DD HH:MM:SS" with digits where they belong; "" otherwise.
std::string ExifDate(std::string date)
{
    if (date.size() < 19)
        return {};
    // Whatever follows the seconds, such as closing NULs, is cut off before the check.
    date.resize(19);
    for (std::size_t i = 0; i < date.size(); ++i) {
        // '0' stands for "any digit" here; the other characters must match exactly. Positions 4,
        // 7, 13 and 16 want a colon and position 10 a space.
        const char expected = i == 4 || i == 7 ? ':' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
        if (expected == '0' ? !std::isdigit(static_cast<unsigned char>(date[i])) : date[i] != expected)
            return {};
    }
    return date;
}

// An EXIF date as XMP writes dates ("2026-07-04T18:30:00").
std::string XmpDate(std::string date)
{
    // Needs a date in the form ExifDate returns, since the positions are written without a length
    // check. The colons of the time are the same in both forms and stay.
    date[4] = '-';
    date[7] = '-';
    date[10] = 'T';
    return date;
}

std::string Segment(std::string_view signature, std::string_view payload)
{
    // The length counts its own two bytes but not the two marker bytes, and is stored high byte
    // first: a signature of 6 and a payload of 500 make 508, written as 01 FC. Callers must keep
    // signature and payload within kMaxSegmentPayload, or the length no longer fits into two
    // bytes.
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
    // The copied tags come first so that the assignments below replace them where both exist: the
    // date handed in wins over the one in the photo's EXIF.
    Exiv2::ExifData exif = CopiedTags(sources.earliestPhotoExif, log);
    if (!sources.earliestDate.empty())
        exif["Exif.Photo.DateTimeOriginal"] = sources.earliestDate;
    // Orientation 1 tells viewers to show the rows as stored. The integer types matter, because
    // Exiv2 picks the tag's EXIF type from them.
    exif["Exif.Image.Orientation"] = uint16_t(1);
    exif["Exif.Image.Software"] = std::string("Quiltwise ") + QUILTWISE_VERSION;
    exif["Exif.Photo.PixelXDimension"] = uint32_t(sources.width);
    exif["Exif.Photo.PixelYDimension"] = uint32_t(sources.height);
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    // The length is given because a plain C string would end at the first NUL, and both NULs
    // belong to the signature.
    constexpr std::string_view kSignature("Exif\0\0", 6);
    if (blob.size() + kSignature.size() > kMaxSegmentPayload) {
        log += "EXIF too big for its segment: left out\n";
        return {};
    }
    return Segment(kSignature, std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
}

std::string XmpSegment(const MetadataSources& sources)
{
    // Without a readable project, or with a geometry that cannot be stated, there is no XMP at
    // all: a viewer would place the picture wrongly on numbers that do not hold.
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
    if (!sources.earliestDate.empty())
        set("FirstPhotoDate", XmpDate(sources.earliestDate));
    if (!sources.latestDate.empty())
        set("LastPhotoDate", XmpDate(sources.latestDate));
    set("StitchingSoftware", std::string("Quiltwise ") + QUILTWISE_VERSION);
    std::string packet;
    if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat)
        != 0)
        return {};
    // 28 characters and the closing NUL, which is part of the signature; this leaves 65504 bytes
    // for the packet.
    constexpr std::string_view kSignature("http://ns.adobe.com/xap/1.0/\0", 29);
    if (packet.size() + kSignature.size() > kMaxSegmentPayload)
        return {};
    return Segment(kSignature, packet);
}

}  // namespace

// Places the cropped picture on the full 360-degree panorama, taking the canvas as centred on it.
// An equirectangular canvas of 6000 x 2000 over 180 degrees gives a full size of 12000 x 6000;
// with a crop starting at 50, 100 the left edge is 3000 + 50 = 3050 and the top 2000 + 100 = 2100.
// A picture of 5900 x 1800 then ends at 8950 and 3900, inside the full size. Returns nothing for
// other projections or for numbers that do not fit together.
std::optional<PanoramaGeometry> GeometryOf(const ProjectFacts& project, int width, int height)
{
    constexpr int kCylindrical = 1;
    constexpr int kEquirectangular = 2;
    if (project.projection != kCylindrical && project.projection != kEquirectangular)
        return std::nullopt;
    const double fieldOfView = project.fieldOfView;
    // Written as a negated range so that a NaN field of view is refused as well.
    if (!(fieldOfView > 0 && fieldOfView <= 360) || project.width <= 0 || project.height <= 0 || width <= 0
        || height <= 0 || project.cropLeft < 0 || project.cropTop < 0 || project.cropLeft >= project.width
        || project.cropTop >= project.height)
        return std::nullopt;
    PanoramaGeometry geometry;
    const double fullWidth = std::round(project.width * 360.0 / fieldOfView);
    // Checked before the cast, since a tiny field of view makes the width explode: 6000 pixels
    // over 1 degree would be 2,160,000. The cap also keeps the integer sums below far from
    // overflow.
    if (fullWidth > 1e6)
        return std::nullopt;
    geometry.fullWidth = static_cast<int>(fullWidth);
    if (project.projection == kEquirectangular) {
        geometry.projectionType = "equirectangular";
        // The canvas's middle row is the horizon; the sphere is half as high as it is wide.
        geometry.fullHeight = geometry.fullWidth / 2;
        geometry.croppedTop = (geometry.fullHeight - project.height) / 2 + project.cropTop;
    } else {
        geometry.projectionType = "cylindrical";
        // A cylinder has no height that follows from its width, so the canvas's own height counts
        // as the full one.
        geometry.fullHeight = project.height;
        geometry.croppedTop = project.cropTop;
    }
    geometry.croppedLeft = (geometry.fullWidth - project.width) / 2 + project.cropLeft;
    // Catches a canvas higher than the sphere: at a full height of 1000, a canvas of 1200 and a
    // crop of 50 put the top at -100 + 50 = -50.
    if (geometry.croppedTop < 0 || geometry.croppedLeft < 0 || geometry.croppedLeft + width > geometry.fullWidth
        || geometry.croppedTop + height > geometry.fullHeight)
        return std::nullopt;
    return geometry;
}

std::string PhotoDate(std::string_view tiff, std::int64_t modifiedSeconds)
{
    InitialiseExiv2();
    if (!tiff.empty()) {
        try {
            Exiv2::ExifData all;
            Exiv2::ExifParser::decode(all, reinterpret_cast<const Exiv2::byte*>(tiff.data()),
                                      static_cast<uint32_t>(tiff.size()));
            const auto found = all.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
            if (found != all.end() && found->typeId() == Exiv2::asciiString) {
                // A date of the wrong shape is treated like a missing one and falls through to the
                // file's time.
                if (std::string date = ExifDate(found->toString()); !date.empty())
                    return date;
            }
        } catch (...) {
            // Undecodable EXIF: the file's time below.
        }
    }
    const std::time_t seconds = static_cast<std::time_t>(modifiedSeconds);
    std::tm local { };
    char date[32];
    // Local time, as EXIF dates carry no zone of their own. The result goes through ExifDate too,
    // so a year of five digits, which shifts the colons, gives "" instead of a malformed date.
    if (!localtime_r(&seconds, &local) || std::strftime(date, sizeof date, "%Y:%m:%d %H:%M:%S", &local) == 0)
        return {};
    return ExifDate(date);
}

std::string MetadataSegments(const MetadataSources& sources, std::string& log)
{
    InitialiseExiv2();
    std::string segments;
    try {
        // EXIF and XMP have a try block each, so a failure in one does not cost the other. EXIF
        // goes first, and the result is empty when both are left out.
        segments = ExifSegment(sources, log);
    } catch (...) {
        log += "EXIF could not be written: left out\n";
    }
    try {
        // The segment is complete before it is appended, so an exception leaves the EXIF already
        // in `segments` untouched.
        segments += XmpSegment(sources);
    } catch (...) {
        log += "XMP could not be written: left out\n";
    }
    return segments;
}

}  // namespace quiltwise
