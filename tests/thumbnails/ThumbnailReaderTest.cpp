// The thumbnail reader over pictures of every format, EXIF orientation and thumbnails, and files
// that lie about their size or are damaged.
#include "thumbnails/ThumbnailReader.h"
#include "tests/support/SamplePictures.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using samples::Filled;
using samples::JpegOptions;
using samples::Picture;
using samples::Rgb;
using samples::Sized;

QImage Read(const std::string& bytes, int size = 128, const thumbnails::ReaderLimits& limits = {})
{
    QByteArray data = QByteArray::fromStdString(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return thumbnails::ReadThumbnail(buffer, size, limits);
}

constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0}, kCyan{0, 255, 255};

bool Near(QRgb pixel, Rgb colour)
{
    return std::abs(qRed(pixel) - colour.red) < 48 && std::abs(qGreen(pixel) - colour.green) < 48
        && std::abs(qBlue(pixel) - colour.blue) < 48;
}

// The colours at the centres of the four quadrants, as text for readable failures.
std::string Quadrants(const QImage& image)
{
    const auto name = [](QRgb pixel) -> std::string {
        for (const auto& [colour, text] : {std::pair{kRed, "red"},
                                           {kGreen, "green"},
                                           {kBlue, "blue"},
                                           {kYellow, "yellow"},
                                           {kCyan, "cyan"}})
            if (Near(pixel, colour))
                return text;
        return "?";
    };
    const int w = image.width(), h = image.height();
    return name(image.pixel(w / 4, h / 4)) + " " + name(image.pixel(3 * w / 4, h / 4)) + " / "
        + name(image.pixel(w / 4, 3 * h / 4)) + " " + name(image.pixel(3 * w / 4, 3 * h / 4));
}

const std::string kUpright = "red green / blue yellow";

struct FormatCase {
    const char* name;
    std::function<std::string()> make;
    QSize expected;
};

class ReaderFormats : public testing::TestWithParam<FormatCase> { };

TEST_P(ReaderFormats, GivesTheWholePictureReducedWithItsShape)
{
    const QImage image = Read(GetParam().make());
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), GetParam().expected);
    EXPECT_EQ(Quadrants(image), kUpright);
}

const Picture kLandscape = Sized(640, 480);
const Picture kPortrait = Sized(480, 640);

INSTANTIATE_TEST_SUITE_P(
    Thumbnails, ReaderFormats,
    testing::Values(
        FormatCase{"Jpeg", [] { return samples::EncodeJpeg(kLandscape); }, {128, 96}},
        // Scaled 1/2 by the DCT, not 1/8: 1/8 would be 75 rows, under the 96 wanted.
        FormatCase{"JpegTaller", [] { return samples::EncodeJpeg(Sized(300, 600)); }, {64, 128}},
        FormatCase{"JpegProgressive",
                   [] { return samples::EncodeJpeg(kLandscape, {.progressive = true}); },
                   {128, 96}},
        FormatCase{"JpegPortrait", [] { return samples::EncodeJpeg(kPortrait); }, {96, 128}},
        // A small picture keeps its size.
        FormatCase{"JpegSmall", [] { return samples::EncodeJpeg(Sized(40, 30)); }, {40, 30}},
        FormatCase{"Png", [] { return samples::EncodePng(kLandscape); }, {128, 96}},
        FormatCase{"PngInterlaced", [] { return samples::EncodePng(kLandscape, true); }, {128, 96}},
        FormatCase{"TiffStrips", [] { return samples::EncodeTiff(kLandscape); }, {128, 96}},
        // 640 x 480 is no multiple of the 16-pixel tiles' right and bottom edges? It is; 200 x 150 is not.
        FormatCase{"TiffTiles", [] { return samples::EncodeTiff(Sized(200, 150), true); }, {128, 96}},
        FormatCase{"Bmp", [] { return samples::EncodeBmp(kLandscape); }, {128, 96}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReaderFormats, GreyJpegComesOutGrey)
{
    const QImage image
        = Read(samples::EncodeJpeg(Filled(64, 48, {100, 100, 100}), {.colour = JpegOptions::Colour::Grey}));
    ASSERT_FALSE(image.isNull());
    const QRgb pixel = image.pixel(10, 10);
    EXPECT_NEAR(qRed(pixel), 100, 4);
    EXPECT_EQ(qRed(pixel), qGreen(pixel));
    EXPECT_EQ(qGreen(pixel), qBlue(pixel));
}

// Each EXIF orientation, worked out from the standard's definitions on the four quadrants
// red green / blue yellow of a 64 x 48 picture.
struct OrientationCase {
    int orientation;
    const char* shown;

    bool Turned() const { return orientation >= 5 && orientation <= 8; }
};

class ReaderOrientation : public testing::TestWithParam<OrientationCase> { };

TEST_P(ReaderOrientation, TurnsTheDecodedPicture)
{
    const QImage image
        = Read(samples::EncodeJpeg(Picture(), {.orientation = GetParam().orientation}));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), GetParam().Turned() ? QSize(48, 64) : QSize(64, 48));
    EXPECT_EQ(Quadrants(image), GetParam().shown);
}

TEST_P(ReaderOrientation, TurnsTheExifThumbnail)
{
    // The main picture is all cyan: only the EXIF thumbnail has the quadrants.
    const QImage image = Read(samples::EncodeJpeg(
        Filled(640, 480, kCyan),
        {.orientation = GetParam().orientation, .exifThumbnail = Sized(160, 120)}));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), GetParam().Turned() ? QSize(96, 128) : QSize(128, 96));
    EXPECT_EQ(Quadrants(image), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Exif, ReaderOrientation,
                         testing::Values(OrientationCase{1, "red green / blue yellow"},  // as stored
                                         OrientationCase{2, "green red / yellow blue"},  // mirrored
                                         OrientationCase{3, "yellow blue / green red"},  // half turn
                                         OrientationCase{4, "blue yellow / red green"},  // flipped
                                         OrientationCase{5, "red blue / green yellow"},  // transposed
                                         OrientationCase{6, "blue red / yellow green"},  // turn clockwise
                                         OrientationCase{7, "yellow green / blue red"},  // transversed
                                         OrientationCase{8, "green yellow / red blue"},  // turn anticlockwise
                                         OrientationCase{0, "red green / blue yellow"},  // out of range
                                         OrientationCase{9, "red green / blue yellow"}),  // out of range
                         [](const auto& info) {
                             return "Orientation" + std::to_string(info.param.orientation);
                         });

// When the EXIF thumbnail stands in for the picture: the main picture is red-green-blue-yellow, the
// thumbnail all cyan, so the colour tells which was read.
struct ExifThumbnailCase {
    const char* name;
    Picture main;
    Picture thumbnail;
    int size;
    bool usesThumbnail;
};

class ReaderExifThumbnail : public testing::TestWithParam<ExifThumbnailCase> { };

TEST_P(ReaderExifThumbnail, IsUsedOnlyWhenBigEnoughAndOfTheSameShape)
{
    const ExifThumbnailCase& row = GetParam();
    const QImage image
        = Read(samples::EncodeJpeg(row.main, {.exifThumbnail = row.thumbnail}), row.size);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(Quadrants(image), row.usesThumbnail ? "cyan cyan / cyan cyan" : kUpright);
}

const Picture kCyanThumbnail = Filled(160, 120, kCyan);

INSTANTIATE_TEST_SUITE_P(Exif, ReaderExifThumbnail,
                         testing::Values(
                             // The usual 160 x 120 thumbnail of a 4:3 photo.
                             ExifThumbnailCase{"Usual", kLandscape, kCyanThumbnail, 128, true},
                             // 80 x 60 is too small for 128 pixels...
                             ExifThumbnailCase{"TooSmall", kLandscape, Filled(80, 60, kCyan), 128, false},
                             // ...but enough for 64.
                             ExifThumbnailCase{"SmallEnough", kLandscape, Filled(80, 60, kCyan), 64, true},
                             // A 4:3 thumbnail of a 3:2 photo is padded with bars.
                             ExifThumbnailCase{"OtherShape", Sized(600, 400), kCyanThumbnail, 128, false},
                             // A thumbnail bigger than wanted is reduced like the picture.
                             ExifThumbnailCase{"Bigger", kLandscape, Filled(320, 240, kCyan), 128, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReaderExifThumbnailDamage, FallsBackToThePicture)
{
    std::string bytes = samples::EncodeJpeg(kLandscape, {.exifThumbnail = kCyanThumbnail});
    // Break the thumbnail's own start of image, inside the APP1 segment.
    const std::size_t inner = bytes.find("\xFF\xD8\xFF", 2);
    ASSERT_NE(inner, std::string::npos);
    bytes[inner + 1] = 0;
    EXPECT_EQ(Quadrants(Read(bytes)), kUpright);
}

std::string Truncated(std::string bytes)
{
    bytes.resize(bytes.size() * 6 / 10);
    return bytes;
}

// Keeps the format's signature, then garbage where its first header fields were.
std::string Corrupted(std::string bytes, std::size_t from)
{
    for (std::size_t i = from; i < from + 40 && i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(0xA5 ^ i);
    return bytes;
}

struct BadCase {
    const char* name;
    std::function<std::string()> make;
};

class ReaderBadFiles : public testing::TestWithParam<BadCase> { };

TEST_P(ReaderBadFiles, GiveNoThumbnail)
{
    EXPECT_TRUE(Read(GetParam().make()).isNull());
}

INSTANTIATE_TEST_SUITE_P(
    Thumbnails, ReaderBadFiles,
    testing::Values(
        BadCase{"Empty", [] { return std::string(); }},
        BadCase{"NotAPicture", [] { return std::string("GIF89a and then some text"); }},
        BadCase{"JpegSignatureOnly", [] { return std::string("\xFF\xD8\xFF"); }},
        BadCase{"JpegCorrupt", [] { return Corrupted(samples::EncodeJpeg(kLandscape), 2); }},
        BadCase{"JpegTruncated", [] { return Truncated(samples::EncodeJpeg(kLandscape)); }},
        BadCase{"JpegTruncatedProgressive",
                [] { return Truncated(samples::EncodeJpeg(kLandscape, {.progressive = true})); }},
        BadCase{"JpegHuge", [] { return samples::HostileJpeg(65500, 65500, false, 1); }},
        // 60000 x 60000 is within libjpeg's own bound but 3.6 gigapixels.
        BadCase{"JpegBomb", [] { return samples::HostileJpeg(60000, 60000, false, 1); }},
        BadCase{"PngCorrupt", [] { return Corrupted(samples::EncodePng(kLandscape), 8); }},
        BadCase{"PngTruncated", [] { return Truncated(samples::EncodePng(kLandscape)); }},
        BadCase{"PngHuge", [] { return samples::PngDeclaring(65500, 65500); }},
        // 20000 x 20000 one-bit pixels: 50 MB of zeros in about 50 KiB.
        BadCase{"PngBomb", [] { return samples::PngBomb(20000, 20000); }},
        BadCase{"TiffCorrupt", [] { return Corrupted(samples::EncodeTiff(kLandscape), 4); }},
        BadCase{"TiffTruncated", [] { return Truncated(samples::EncodeTiff(kLandscape)); }},
        BadCase{"TiffHuge", [] { return samples::TiffDeclaring(65500, 65500); }},
        // Within the pixel bound, but one strip of 9000 x 9000 would have to be held whole.
        BadCase{"TiffOneHugeStrip", [] { return samples::TiffDeclaring(9000, 7000); }},
        BadCase{"BmpCorrupt", [] { return Corrupted(samples::EncodeBmp(kLandscape), 2); }},
        BadCase{"BmpTruncated", [] { return Truncated(samples::EncodeBmp(kLandscape)); }},
        BadCase{"BmpHuge", [] { return samples::BmpDeclaring(65500, 65500); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The bounds hold per path: what is decoded a band at a time may be bigger than what is held whole.
struct LimitCase {
    const char* name;
    std::function<std::string()> make;
    bool read;
};

class ReaderLimits : public testing::TestWithParam<LimitCase> { };

TEST_P(ReaderLimits, ApplyToWhatIsHeldWhole)
{
    thumbnails::ReaderLimits limits;
    limits.maxPixels = 640 * 480;
    limits.maxHeldPixels = 100 * 100;
    EXPECT_EQ(!Read(GetParam().make(), 128, limits).isNull(), GetParam().read);
}

INSTANTIATE_TEST_SUITE_P(
    Thumbnails, ReaderLimits,
    testing::Values(LimitCase{"JpegAtTheBound", [] { return samples::EncodeJpeg(kLandscape); }, true},
                    LimitCase{"JpegBeyond", [] { return samples::EncodeJpeg(Sized(641, 480)); }, false},
                    LimitCase{"PngStreamed", [] { return samples::EncodePng(kLandscape); }, true},
                    LimitCase{"PngInterlacedHeld", [] { return samples::EncodePng(kLandscape, true); },
                              false},
                    LimitCase{"TiffStreamed", [] { return samples::EncodeTiff(kLandscape); }, true},
                    LimitCase{"BmpStreamed", [] { return samples::EncodeBmp(kLandscape); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
