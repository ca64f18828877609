/*
 * Turns a photo's bytes into an 8-bit RGB picture and the EXIF facts stitching needs, averaging
 * blocks as rows arrive so that a photo far above its target is not held at full size. ReadPhoto
 * works out what the file may cost and picks a decoder from the first bytes. The decoder reads its
 * header, the sizes are set, and decoded rows go into a ShrinkingSink, whose picture Finish
 * resizes and turns. The orientation must be known before the sizes are set, because it decides
 * which side is the width. A refusal comes back as a Photo with only its status filled in.
 */
#include "stitching/PhotoReader.h"

#include "codecs/Bmp.h"
#include "codecs/Jpeg.h"
#include "codecs/Png.h"
#include "codecs/RowSink.h"
#include "codecs/Tiff.h"
#include "platform/FileStore.h"

#include <exiv2/exiv2.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace stitching {

namespace {

using codecs::DecodeStatus;

constexpr char kExifHeader[] = "Exif\0\0";
// Six bytes: sizeof also counts the literal's own terminator, which is not part of the header.
constexpr std::size_t kExifHeaderSize = sizeof kExifHeader - 1;
// A tag longer than this is not one of the numbers or names read here.
constexpr long kMaxTagBytes = 256;

Photo Failed(PhotoStatus status)
{
    Photo photo;
    photo.status = status;
    return photo;
}

// Only for a status other than kDecoded, which would come out as kUnreadable too. A stop keeps its
// own status so that a caller can tell it from a bad file; damage and exceeded limits are not told
// apart.
PhotoStatus StatusOf(DecodeStatus status)
{
    return status == DecodeStatus::kStopped ? PhotoStatus::kStopped : PhotoStatus::kUnreadable;
}

// A positive, finite number from the tag `key`, else 0.
double Number(const Exiv2::ExifData& exif, const char* key)
{
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    if (found == exif.end() || found->count() < 1 || found->size() > kMaxTagBytes)
        return 0;
    // A rational as such: toFloat goes through float.
    const Exiv2::Rational ratio = found->toRational(0);
    // 42/10 gives 4.2 in double precision, where a float would give 4.1999998. A zero denominator
    // cannot be divided by, so that case takes the library's own conversion, and the check below
    // turns an infinite, NaN or negative result into 0.
    const double value = ratio.second != 0 ? static_cast<double>(ratio.first) / ratio.second : found->toFloat(0);
    return std::isfinite(value) && value > 0 ? value : 0;
}

std::string Text(const Exiv2::ExifData& exif, const char* key)
{
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    if (found == exif.end() || found->size() > kMaxTagBytes)
        return {};
    std::string text = found->toString();
    // Fixed-size fields may be padded with NULs or spaces. The cut at the first NUL comes first,
    // since spaces in front of it only become trailing ones afterwards.
    text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Millimetres in a FocalPlaneResolutionUnit (2: inch, the default; 3: cm; 4: mm; 5: micrometre).
double MillimetresPerUnit(int unit)
{
    switch (unit) {
    case 3: return 10.0;
    case 4: return 1.0;
    case 5: return 0.001;
    // Also taken for 0, which is what Number gives when the tag is absent.
    default: return 25.4;
    }
}

// Collects decoded rows into an 8-bit RGB picture shrunk by a whole `factor` (the mean of each
// factor x factor block; the columns and rows of a last partial block are dropped). Rows may come
// in any order, a run at a time, as TIFF tiles give them.
class ShrinkingSink : public codecs::RowSink {
public:
    ShrinkingSink(int factor, std::uint64_t maxBytes)
        : m_factor(std::max(factor, 1))
        , m_maxBytes(maxBytes)
    {
    }

    // Must come before the first Row: it sets the size that Row checks against and allocates the
    // buffer Row writes to. Returning false refuses the picture before anything is allocated.
    bool Start(std::uint32_t width, std::uint32_t height, codecs::PixelLayout layout) override
    {
        m_channels = layout == codecs::PixelLayout::kRgb ? 3 : 4;
        m_image.width = static_cast<int>(width / static_cast<std::uint32_t>(m_factor));
        m_image.height = static_cast<int>(height / static_cast<std::uint32_t>(m_factor));
        // The division rounds down, so a side shorter than the factor leaves no pixels at all. A
        // width beyond int's range turns negative at factor 1 and is refused here as well.
        if (m_image.Empty())
            return false;
        const std::size_t samples = static_cast<std::size_t>(m_image.width) * m_image.height * 3;
        // Counts what is really held while decoding: one byte a sample at factor 1, but a
        // four-byte sum a sample otherwise. A 1000 x 1000 result needs 3 MB in the first case and
        // 12 MB in the second.
        if (samples * (m_factor == 1 ? 1 : sizeof(std::uint32_t)) > m_maxBytes)
            return false;
        if (m_factor == 1)
            m_image.pixels.assign(samples, 0);
        else
            m_sums.assign(samples, 0);
        return true;
    }

    // Adds `count` pixels starting at column `x` of source row `y`. Nothing is remembered between
    // calls, so order does not matter, but a pixel given twice at a factor above 1 would be summed
    // twice and brighten its block.
    void Row(std::uint32_t y, std::uint32_t x, std::uint32_t count, const std::uint8_t* pixels) override
    {
        const auto factor = static_cast<std::uint32_t>(m_factor);
        // With factor 3 and 10 source rows the picture has 3 rows: rows 0 to 8 land in 0, 1 and 2,
        // while row 9 maps to 3 and is dropped.
        const std::uint32_t outY = y / factor;
        if (outY >= static_cast<std::uint32_t>(m_image.height))
            return;
        const auto width = static_cast<std::uint32_t>(m_image.width);
        const std::size_t rowStart = static_cast<std::size_t>(outY) * width * 3;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t outX = (x + i) / factor;
            if (outX >= width)
                break;
            // The step is the layout's 3 or 4 samples, but only the first three are used; a fourth
            // is skipped.
            const std::uint8_t* pixel = pixels + static_cast<std::size_t>(i) * m_channels;
            const std::size_t at = rowStart + static_cast<std::size_t>(outX) * 3;
            if (factor == 1) {
                std::memcpy(&m_image.pixels[at], pixel, 3);
            } else {
                m_sums[at] += pixel[0];
                m_sums[at + 1] += pixel[1];
                m_sums[at + 2] += pixel[2];
            }
        }
    }

    // Call once, after the last row: the picture is moved out and the sums are released.
    RgbImage Result()
    {
        if (m_factor > 1) {
            const std::uint32_t area = static_cast<std::uint32_t>(m_factor * m_factor);
            m_image.pixels.resize(m_sums.size());
            for (std::size_t i = 0; i < m_sums.size(); ++i)
                m_image.pixels[i] = static_cast<std::uint8_t>((m_sums[i] + area / 2) / area);
            m_sums = {};
        }
        return std::move(m_image);
    }

private:
    int m_factor;
    std::uint64_t m_maxBytes;
    int m_channels = 3;
    RgbImage m_image;
    // Used only above factor 1; at factor 1 rows go straight into m_image.pixels. A 16 x 16 block
    // of white sums to 65280 a channel, hence the wider type.
    std::vector<std::uint32_t> m_sums;
};

// The whole factor that brings `pixels` nearest above `target`.
int ShrinkFactor(std::uint64_t pixels, std::uint64_t target)
{
    if (target == 0 || pixels <= target)
        return 1;
    // The root turns a ratio of areas into one of sides, and truncating it keeps the result at or
    // above the target. 24 million pixels for a target of 2 million give sqrt(12) = 3.46, so 3,
    // leaving about 2.7 million for Fit to bring down.
    return std::max(1, static_cast<int>(std::sqrt(static_cast<double>(pixels) / static_cast<double>(target))));
}

// `image` resized to about `target` pixels when it is more than a tenth larger.
RgbImage Fit(RgbImage image, std::uint64_t target)
{
    const double pixels = static_cast<double>(image.width) * image.height;
    // Being within a tenth of the target is close enough to skip a second resampling. A target of
    // 0 asks for the whole picture.
    if (target == 0 || pixels <= 1.1 * static_cast<double>(target))
        return image;
    const double scale = std::sqrt(static_cast<double>(target) / pixels);
    RgbImage fitted;
    fitted.width = std::max(1, static_cast<int>(std::lround(image.width * scale)));
    fitted.height = std::max(1, static_cast<int>(std::lround(image.height * scale)));
    fitted.pixels.resize(static_cast<std::size_t>(fitted.width) * fitted.height * 3);
    const cv::Mat from(image.height, image.width, CV_8UC3, image.pixels.data());
    // A view of fitted's own buffer. Its size and type must match what cv::resize is asked for;
    // otherwise OpenCV would allocate a new matrix and leave fitted.pixels untouched.
    cv::Mat to(fitted.height, fitted.width, CV_8UC3, fitted.pixels.data());
    cv::resize(from, to, to.size(), 0, 0, cv::INTER_AREA);
    return fitted;
}

// `image` turned upright from its stored `orientation` (EXIF's 1 to 8).
RgbImage Upright(RgbImage image, int orientation)
{
    // Orientation 1 is upright already, and values outside EXIF's range are treated the same way.
    if (orientation < 2 || orientation > 8)
        return image;
    const bool swapped = orientation >= 5;
    RgbImage shown;
    shown.width = swapped ? image.height : image.width;
    shown.height = swapped ? image.width : image.height;
    shown.pixels.resize(image.pixels.size());
    const int width = image.width;
    const int height = image.height;
    for (int y = 0; y < shown.height; ++y) {
        std::uint8_t* line = shown.pixels.data() + static_cast<std::size_t>(y) * shown.width * 3;
        for (int x = 0; x < shown.width; ++x) {
            // The stored pixel shown at (x, y).
            int sx = x, sy = y;
            // The loop runs over the shown picture and looks up the stored one, so each shown
            // pixel is written exactly once. For a stored 4000 x 3000 photo with orientation 6,
            // the shown size is 3000 x 4000; its top right pixel (2999, 0) comes from stored (0,
            // 0), and its top left from stored (0, 2999).
            switch (orientation) {
            case 2: sx = width - 1 - x; break;
            case 3: sx = width - 1 - x; sy = height - 1 - y; break;
            case 4: sy = height - 1 - y; break;
            case 5: sx = y; sy = x; break;
            case 6: sx = y; sy = height - 1 - x; break;
            case 7: sx = width - 1 - y; sy = height - 1 - x; break;
            case 8: sx = width - 1 - y; sy = x; break;
            default: break;
            }
            std::memcpy(line + static_cast<std::size_t>(x) * 3, image.Row(sy) + static_cast<std::size_t>(sx) * 3, 3);
        }
    }
    return shown;
}

// Needs info.exif.orientation set beforehand. Orientations 5 to 8 include a quarter turn, so the
// sides swap. The upright size is recorded even when the pixels are later left as stored, and it
// is the full size whatever the target.
void SetSizes(PhotoInfo& info, std::uint32_t width, std::uint32_t height)
{
    info.storedWidth = static_cast<int>(width);
    info.storedHeight = static_cast<int>(height);
    const bool swapped = info.exif.orientation >= 5;
    info.width = swapped ? info.storedHeight : info.storedWidth;
    info.height = swapped ? info.storedWidth : info.storedHeight;
}

// Finishes a photo whose pixels `sink` holds: scaled to the target, then upright when asked.
Photo Finish(PhotoInfo info, ShrinkingSink& sink, const PhotoReadOptions& options)
{
    Photo photo;
    photo.status = PhotoStatus::kRead;
    photo.info = std::move(info);
    // Resizing comes before turning, so the turn copies only the pixels that are kept.
    photo.image = Fit(sink.Result(), options.targetPixels);
    if (options.upright)
        photo.image = Upright(std::move(photo.image), photo.info.exif.orientation);
    return photo;
}

// What reading one file may cost: the decoder's budget, and the bytes of the picture it is read
// into, which follow the file's size as the decoder's memory does (a few hundred bytes cannot
// hold a real photo of gigapixels), up to the largest photo read.
struct Costs {
    codecs::Budget budget;
    std::uint64_t heldBytes = 0;
};

Costs CostsFor(const codecs::ImageLimits& limits, std::uint64_t fileSize)
{
    const codecs::Budget budget = codecs::BudgetFor(limits, fileSize);
    constexpr std::uint64_t kMaxShare = std::uint64_t { 1 } << 40;
    const std::uint64_t perByte = limits.memoryPerFileByte;
    // The division tests for a product above the cap without computing it, so a huge file size
    // cannot wrap around to a small allowance. The test for 0 keeps that division valid.
    const std::uint64_t share = perByte != 0 && fileSize > kMaxShare / perByte ? kMaxShare : fileSize * perByte;
    // Three bytes a pixel: with the default 250 million pixels the ceiling is 750 million bytes,
    // however large the file is.
    return {budget, std::min(3 * limits.maxPixels, limits.baseMemory + share)};
}

Photo ReadJpeg(codecs::ByteSource& source, const Costs& costs, const PhotoReadOptions& options)
{
    codecs::JpegDecoder decoder(source, costs.budget,
        { .warnings = codecs::WarningPolicy::kRefuseDamage, .keepExif = true,
          .fullQuality = options.targetPixels == 0, .stop = options.stop });
    if (const auto status = decoder.ReadHeader(); status != DecodeStatus::kDecoded)
        return Failed(StatusOf(status));
    PhotoInfo info;
    // The header has to be read before this. A block no longer than the prefix has no TIFF bytes
    // to parse, and info.exif keeps its defaults.
    if (const auto exif = decoder.Exif(); exif.size() > kExifHeaderSize)
        info.exif = ParseExif(exif.subspan(kExifHeaderSize));
    // The pixels decide the size; EXIF's pixel dimensions are often stale after a rotation.
    SetSizes(info, decoder.Width(), decoder.Height());
    info.inks = decoder.HasInks();
    if (options.headerOnly)
        return { PhotoStatus::kRead, std::move(info), {} };
    // The smallest DCT scaling that still gives at least the target.
    unsigned denominator = 1;
    // Tries 1/8, 1/4 and 1/2 in turn. For 6000 x 4000 and a target of 2 million, 750 x 500 and
    // 1500 x 1000 are too small, while 3000 x 2000 is enough, so 2 is taken. ShrinkFactor then
    // gives 1 and Fit resizes to 1732 x 1155. If none is enough, or the target is 0, decoding
    // stays at full size.
    for (unsigned candidate = 8; options.targetPixels > 0 && candidate > 1; candidate /= 2) {
        const auto [width, height] = decoder.ScaledSize(candidate);
        if (static_cast<std::uint64_t>(width) * height >= options.targetPixels) {
            denominator = candidate;
            break;
        }
    }
    const auto [width, height] = decoder.ScaledSize(denominator);
    ShrinkingSink sink(ShrinkFactor(static_cast<std::uint64_t>(width) * height, options.targetPixels), costs.heldBytes);
    if (const auto status = decoder.Decode(denominator, sink); status != DecodeStatus::kDecoded)
        return Failed(StatusOf(status));
    return Finish(std::move(info), sink, options);
}

// The shared path for decoders without a scaled decode: the sink does the shrinking alone. The
// caller must have run ReadHeader successfully, and `info` must already carry the orientation.
template <class Decoder>
Photo ReadOther(Decoder& decoder, PhotoInfo info, const Costs& costs, const PhotoReadOptions& options)
{
    SetSizes(info, decoder.Width(), decoder.Height());
    if (options.headerOnly)
        return { PhotoStatus::kRead, std::move(info), {} };
    ShrinkingSink sink(ShrinkFactor(static_cast<std::uint64_t>(decoder.Width()) * decoder.Height(), options.targetPixels),
                       costs.heldBytes);
    if (const auto status = decoder.Decode(sink); status != DecodeStatus::kDecoded)
        return Failed(StatusOf(status));
    return Finish(std::move(info), sink, options);
}

Photo ReadPng(codecs::ByteSource& source, const Costs& costs, const PhotoReadOptions& options)
{
    codecs::PngOptions pngOptions;
    pngOptions.stop = options.stop;
    codecs::PngDecoder decoder(source, costs.budget, pngOptions);
    if (const auto status = decoder.ReadHeader(); status != DecodeStatus::kDecoded)
        return Failed(StatusOf(status));
    // The default info has orientation 1, so the stored and shown sizes agree and no turn follows.
    return ReadOther(decoder, {}, costs, options);
}

Photo ReadBmp(codecs::ByteSource& source, const Costs& costs, const PhotoReadOptions& options)
{
    codecs::BmpDecoder decoder(source, costs.budget, options.stop);
    if (const auto status = decoder.ReadHeader(); status != DecodeStatus::kDecoded)
        return Failed(StatusOf(status));
    return ReadOther(decoder, {}, costs, options);
}

Photo ReadTiff(codecs::ByteSource& source, const Costs& costs, const PhotoReadOptions& options)
{
    codecs::TiffDecoder decoder(source, costs.budget, options.stop);
    if (const auto status = decoder.ReadHeader(); status != DecodeStatus::kDecoded)
        return Failed(StatusOf(status));
    PhotoInfo info;
    // The orientation comes from the TIFF decoder, not from ParseExif; the other EXIF facts keep
    // their defaults.
    info.exif.orientation = decoder.Orientation();
    return ReadOther(decoder, std::move(info), costs, options);
}

}  // namespace

codecs::ImageLimits PhotoReadOptions::DefaultPhotoLimits()
{
    // As the photo check: real photos of 250 megapixels, a progressive one's coefficients within 512 MiB.
    codecs::ImageLimits limits;
    limits.maxPixels = 250ull * 1000 * 1000;
    limits.maxMemory = std::uint64_t { 512 } << 20;
    return limits;
}

PhotoExif ParseExif(std::span<const std::uint8_t> tiff)
{
    static std::once_flag once;
    // The log level belongs to the whole process, so it is set once, even when several threads
    // read photos.
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
    PhotoExif facts;
    if (tiff.empty())
        return facts;
    try {
        Exiv2::ExifData exif;
        Exiv2::ExifParser::decode(exif, tiff.data(), static_cast<std::uint32_t>(tiff.size()));
        const double orientation = Number(exif, "Exif.Image.Orientation");
        // The range is checked before the cast; a missing tag gives 0 and becomes 1, upright.
        facts.orientation = orientation >= 1 && orientation <= 8 ? static_cast<int>(orientation) : 1;
        facts.focalLength = Number(exif, "Exif.Photo.FocalLength");
        facts.focalLength35 = Number(exif, "Exif.Photo.FocalLengthIn35mmFilm");
        const double unit = MillimetresPerUnit(static_cast<int>(Number(exif, "Exif.Photo.FocalPlaneResolutionUnit")));
        // Pixels per unit divided by millimetres per unit gives pixels per millimetre: 5080 per
        // inch / 25.4 = 200.
        facts.focalPlaneXResolution = Number(exif, "Exif.Photo.FocalPlaneXResolution") / unit;
        facts.focalPlaneYResolution = Number(exif, "Exif.Photo.FocalPlaneYResolution") / unit;
        // Capped before the cast, since converting a double beyond int's range is undefined.
        facts.exifPixelWidth = static_cast<int>(std::min(Number(exif, "Exif.Photo.PixelXDimension"), 1e6));
        facts.exifPixelHeight = static_cast<int>(std::min(Number(exif, "Exif.Photo.PixelYDimension"), 1e6));
        facts.make = Text(exif, "Exif.Image.Make");
        facts.model = Text(exif, "Exif.Image.Model");
    } catch (...) {
        // A fresh value rather than `facts`, so that a block failing halfway does not leave some
        // fields filled and others not.
        return {};
    }
    return facts;
}

Photo ReadPhoto(codecs::ByteSource& source, const PhotoReadOptions& options)
{
    const Costs costs = CostsFor(options.limits, source.Size());
    unsigned char magic[4] = {};
    const bool read = source.Read(magic, sizeof magic) == sizeof magic;
    // The decoders parse from the first byte, so the four bytes read here are given back. A source
    // shorter than that is unreadable.
    if (!read || !source.Seek(0))
        return Failed(PhotoStatus::kUnreadable);
    if (magic[0] == 0xFF && magic[1] == 0xD8)
        return ReadJpeg(source, costs, options);
    if (magic[0] == 0x89 && magic[1] == 'P' && magic[2] == 'N' && magic[3] == 'G')
        return ReadPng(source, costs, options);
    // Only the byte order mark is compared, little or big endian; the rest of the header is left
    // to the decoder.
    if ((magic[0] == 'I' && magic[1] == 'I') || (magic[0] == 'M' && magic[1] == 'M'))
        return ReadTiff(source, costs, options);
    if (magic[0] == 'B' && magic[1] == 'M')
        return ReadBmp(source, costs, options);
    return Failed(PhotoStatus::kUnreadable);
}

Photo ReadPhoto(const std::string& path, const PhotoReadOptions& options)
{
    std::uint64_t size = 0;
    const platform::FileDescriptor fd = platform::OpenRegularFile(path, size);
    if (!fd.IsOpen())
        return Failed(PhotoStatus::kUnreadable);
    // The source gets the bare descriptor, so `fd` has to stay in scope until the read is over.
    codecs::DescriptorSource source(fd.Get(), size);
    return ReadPhoto(source, options);
}

}  // namespace stitching
