// Reading photos for stitching: every kind a camera or editor writes comes out upright RGB, scaled
// on request, and hostile files end as a clear status.
#include "stitching/PhotoReader.h"

#include "tests/support/SamplePictures.h"
#include "tests/support/TestSupport.h"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

namespace {

using stitching::Photo;
using stitching::PhotoStatus;
using samples::Rgb;

// The quadrants of the default picture: red, green / blue, yellow.
const samples::Picture kQuadrants = samples::Sized(64, 48);

// The length is passed along with the pointer, so zero bytes inside a picture do not end it. A
// temporary string handed in lives until the whole call is over, which covers the read.
Photo Read(const std::string& bytes, stitching::PhotoReadOptions options = {})
{
    codecs::MemorySource source({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    return stitching::ReadPhoto(source, options);
}

// The colour at the centre of quadrant `quadrant` (0 top left .. 3 bottom right) of `photo`.
Rgb Quadrant(const Photo& photo, int quadrant)
{
    // One quarter or three quarters of the way along each side: in a 64 x 48 picture quadrant 3 is
    // sampled at (48, 36), well away from the borders where compression and scaling mix the
    // colours.
    const int x = photo.image.width * (quadrant % 2 == 0 ? 1 : 3) / 4;
    const int y = photo.image.height * (quadrant < 2 ? 1 : 3) / 4;
    const std::uint8_t* pixel = photo.image.Row(y) + static_cast<std::size_t>(x) * 3;
    return {pixel[0], pixel[1], pixel[2]};
}

// JPEG loss and the way from inks back to RGB shift colours a little, so each channel may be off
// by up to 12 levels: 243 still passes for 255, 242 does not.
bool Near(Rgb got, Rgb wanted)
{
    const auto close = [](int a, int b) { return std::abs(a - b) <= 12; };
    return close(got.red, wanted.red) && close(got.green, wanted.green) && close(got.blue, wanted.blue);
}

std::string Describe(Rgb colour)
{
    return std::to_string(colour.red) + "," + std::to_string(colour.green) + "," + std::to_string(colour.blue);
}

// `jpeg` with an EXIF block of `exif` put in after SOI.
std::string WithExif(const std::string& jpeg, const Exiv2::ExifData& exif)
{
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    // The explicit length of 6 keeps the two zero bytes after the name, which a plain C string
    // would lose.
    const std::string block = std::string("Exif\0\0", 6) + std::string(blob.begin(), blob.end());
    std::string segment = "\xFF\xE1";
    // The segment's length is written high byte first and counts its own two bytes but not the
    // marker: a block of 300 bytes is announced as 302, that is 0x01 0x2E. With 16 bits for it,
    // the block may hold at most 65533 bytes.
    segment.push_back(static_cast<char>((block.size() + 2) >> 8));
    segment.push_back(static_cast<char>((block.size() + 2) & 0xFF));
    return jpeg.substr(0, 2) + segment + block + jpeg.substr(2);
}

struct KindCase {
    const char* name;
    std::string bytes;
};

class PhotoKinds : public testing::TestWithParam<KindCase> { };

// Without a target the decoded image has the size that the photo's info reports, and each quadrant
// must come back in the colour it was drawn in, whatever the format, colour space or row order.
TEST_P(PhotoKinds, ComeOutAsTheirRgbColours)
{
    const Photo photo = Read(GetParam().bytes);
    ASSERT_EQ(photo.status, PhotoStatus::kRead);
    EXPECT_EQ(photo.info.width, 64);
    EXPECT_EQ(photo.info.height, 48);
    // A wrong size ends the test here, before Quadrant takes pointers into the image's rows.
    ASSERT_EQ(photo.image.width, 64);
    ASSERT_EQ(photo.image.height, 48);
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        const Rgb got = Quadrant(photo, quadrant);
        EXPECT_TRUE(Near(got, kQuadrants.quadrants[static_cast<std::size_t>(quadrant)]))
            << "quadrant " << quadrant << ": " << Describe(got);
    }
}

// The cases encode one and the same picture, so a single set of expected colours serves them. The
// names end up in the test names, where googletest takes only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PhotoKinds,
    testing::Values(
        KindCase{"Baseline", samples::EncodeJpeg(kQuadrants)},
        KindCase{"Progressive", samples::EncodeJpeg(kQuadrants, {.progressive = true})},
        KindCase{"AdobeCmyk", samples::EncodeJpeg(kQuadrants, {.colour = samples::JpegOptions::Colour::Cmyk, .quality = 95})},
        KindCase{"PlainCmyk", samples::EncodeJpeg(kQuadrants, {.colour = samples::JpegOptions::Colour::PlainCmyk, .quality = 95})},
        KindCase{"Ycck", samples::EncodeJpeg(kQuadrants, {.colour = samples::JpegOptions::Colour::Ycck, .quality = 95})},
        KindCase{"Png", samples::EncodePng(kQuadrants)},
        KindCase{"TiffStrips", samples::EncodeTiff(kQuadrants)},
        KindCase{"TiffTiles", samples::EncodeTiff(kQuadrants, true)},
        KindCase{"Tiff16", samples::EncodeTiff16(kQuadrants)},
        KindCase{"BmpBottomUp", samples::EncodeBmp(kQuadrants)},
        KindCase{"BmpTopDown", samples::EncodeBmp(kQuadrants, true)}),
    [](const auto& info) { return info.param.name; });

TEST(PhotoReader, GreyComesOutAsEqualChannels)
{
    const Photo photo = Read(samples::EncodeJpeg(kQuadrants, {.colour = samples::JpegOptions::Colour::Grey}));
    ASSERT_EQ(photo.status, PhotoStatus::kRead);
    const Rgb red = Quadrant(photo, 0);
    // Compared without tolerance: JPEG loss may change the grey level, but it must not tint it.
    EXPECT_EQ(red.red, red.green);
    EXPECT_EQ(red.green, red.blue);
    // Red's weight in luma is 0.299, and 0.299 * 255 is about 76; the margin is the one Near uses.
    EXPECT_NEAR(red.red, 76, 12);  // the luma of pure red
}

// Where each stored quadrant (red, green, blue, yellow) lands once the photo is upright.
struct OrientationCase {
    // The EXIF Orientation value, from 1 to 8.
    int orientation;
    // For orientation 6, {2, 0, 3, 1} says that the stored bottom left (blue) is seen at top left
    // and the stored top left (red) at top right: a quarter turn clockwise.
    std::array<int, 4> shown;  // the stored quadrant seen at top left, top right, bottom left, right
};

class PhotoOrientations : public testing::TestWithParam<OrientationCase> { };

TEST_P(PhotoOrientations, AreTurnedUpright)
{
    const auto& c = GetParam();
    const Photo photo
        = Read(samples::EncodeJpeg(kQuadrants, samples::JpegOptions{.orientation = c.orientation}));
    ASSERT_EQ(photo.status, PhotoStatus::kRead);
    // The tag is reported as the file has it although the pixels are already turned, so a user of
    // the image must not turn it again on the tag's account.
    EXPECT_EQ(photo.info.exif.orientation, c.orientation);
    // Orientations 5 to 8 contain a quarter turn, so width and height change places; 1 to 4 keep
    // the shape.
    const bool swapped = c.orientation >= 5;
    EXPECT_EQ(photo.info.width, swapped ? 48 : 64);
    EXPECT_EQ(photo.image.width, swapped ? 48 : 64);
    EXPECT_EQ(photo.image.height, swapped ? 64 : 48);
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        const Rgb wanted = kQuadrants.quadrants[static_cast<std::size_t>(c.shown[static_cast<std::size_t>(quadrant)])];
        EXPECT_TRUE(Near(Quadrant(photo, quadrant), wanted)) << "quadrant " << quadrant;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PhotoOrientations,
    testing::Values(OrientationCase{1, {0, 1, 2, 3}}, OrientationCase{2, {1, 0, 3, 2}},
                    OrientationCase{3, {3, 2, 1, 0}}, OrientationCase{4, {2, 3, 0, 1}},
                    OrientationCase{5, {0, 2, 1, 3}}, OrientationCase{6, {2, 0, 3, 1}},
                    OrientationCase{7, {3, 1, 2, 0}}, OrientationCase{8, {1, 3, 0, 2}}),
    [](const auto& info) { return "Orientation" + std::to_string(info.param.orientation); });

// A project that turns a photo by its roll (pto_gen's) takes its pixels as stored.
TEST(PhotoReader, StoredPixelsWhenNotAskedUpright)
{
    stitching::PhotoReadOptions options;
    options.upright = false;
    const Photo photo = Read(samples::EncodeJpeg(kQuadrants, samples::JpegOptions{.orientation = 6}), options);
    ASSERT_EQ(photo.status, PhotoStatus::kRead);
    // The info gives the upright width even when upright pixels were not asked for, with the
    // file's own width beside it in storedWidth. Only the image follows the option.
    EXPECT_EQ(photo.info.width, 48);
    EXPECT_EQ(photo.info.storedWidth, 64);
    EXPECT_EQ(photo.image.width, 64);
    EXPECT_EQ(photo.image.height, 48);
    for (int quadrant = 0; quadrant < 4; ++quadrant)
        EXPECT_TRUE(Near(Quadrant(photo, quadrant), kQuadrants.quadrants[static_cast<std::size_t>(quadrant)]));
}

TEST(PhotoReader, ExifPixelSizesLeftStaleByARotationAreIgnored)
{
    Exiv2::ExifData exif;
    // The tag still asks for a quarter turn while the two sizes claim it was done. The stored
    // pixels are 64 x 48, so the right answer is 48 x 64; swapping the stale sizes instead would
    // give 64 x 48.
    exif["Exif.Image.Orientation"] = std::uint16_t(6);
    exif["Exif.Photo.PixelXDimension"] = std::uint32_t(48);  // as if the pixels had been turned
    exif["Exif.Photo.PixelYDimension"] = std::uint32_t(64);
    const Photo photo = Read(WithExif(samples::EncodeJpeg(kQuadrants), exif));
    ASSERT_EQ(photo.status, PhotoStatus::kRead);
    EXPECT_EQ(photo.info.width, 48);
    EXPECT_EQ(photo.info.height, 64);
    EXPECT_EQ(photo.image.width, 48);
    EXPECT_EQ(photo.image.height, 64);
}

TEST(PhotoReader, ReadsTheCameraFromExif)
{
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Maker";
    exif["Exif.Image.Model"] = "Camera 5";
    exif["Exif.Photo.FocalLength"] = Exiv2::URational(47, 10);
    exif["Exif.Photo.FocalLengthIn35mmFilm"] = std::uint16_t(26);
    exif["Exif.Photo.FocalPlaneXResolution"] = Exiv2::URational(4000, 1);
    exif["Exif.Photo.FocalPlaneResolutionUnit"] = std::uint16_t(3);  // centimetres
    const Photo photo = Read(WithExif(samples::EncodeJpeg(kQuadrants), exif), {.headerOnly = true});
    ASSERT_EQ(photo.status, PhotoStatus::kRead);
    // With only the header asked for, a successful read carries no pixels.
    EXPECT_TRUE(photo.image.Empty());
    EXPECT_EQ(photo.info.exif.make, "Maker");
    EXPECT_EQ(photo.info.exif.model, "Camera 5");
    EXPECT_DOUBLE_EQ(photo.info.exif.focalLength, 4.7);
    EXPECT_DOUBLE_EQ(photo.info.exif.focalLength35, 26);
    // The file says 4000 pixels a centimetre; the result is held per millimetre, hence 400.
    EXPECT_DOUBLE_EQ(photo.info.exif.focalPlaneXResolution, 400);
}

// One encoded form of the large picture; the orientation also decides which shape and which red
// corner are expected.
struct ScaleCase {
    const char* name;
    int orientation;
    bool progressive;
};

class PhotoScaling : public testing::TestWithParam<ScaleCase> { };

TEST_P(PhotoScaling, GivesAboutTheTargetUprightAndInShape)
{
    const auto picture = samples::Sized(1600, 1200);
    auto options = samples::JpegOptions{.orientation = GetParam().orientation};
    if (GetParam().progressive)
        options.progressive = true;
    // The target is an area, not a side: 100'000 pixels at 4:3 are about 365 x 274.
    const Photo photo = Read(samples::EncodeJpeg(picture, options), {.targetPixels = 100'000});
    ASSERT_EQ(photo.status, PhotoStatus::kRead);
    const bool swapped = GetParam().orientation >= 5;
    EXPECT_EQ(photo.info.width, swapped ? 1200 : 1600);
    const double pixels = static_cast<double>(photo.image.width) * photo.image.height;
    // Halving the sides alone cannot land in this range: 1600 x 1200 shrunk to a quarter is 400 x
    // 300, or 120'000 pixels, and to an eighth only 30'000.
    EXPECT_GT(pixels, 90'000);
    EXPECT_LT(pixels, 110'000);
    // Sides are whole pixels, so the shape may be off by a little.
    EXPECT_NEAR(static_cast<double>(photo.image.width) / photo.image.height, swapped ? 0.75 : 4.0 / 3, 0.02);
    // Red is stored at top left; orientation 6 shows it at top right, which is quadrant 1.
    EXPECT_TRUE(Near(Quadrant(photo, swapped ? 1 : 0), {255, 0, 0})) << Describe(Quadrant(photo, 0));
}

INSTANTIATE_TEST_SUITE_P(Cases, PhotoScaling,
    testing::Values(ScaleCase{"Baseline", 1, false}, ScaleCase{"Sideways", 6, false},
                    ScaleCase{"Progressive", 1, true}),
    [](const auto& info) { return info.param.name; });

TEST(PhotoReader, ScalesOtherFormatsToo)
{
    // From 120'000 pixels of 16 bits a channel to about 115 x 87 of 8 bits: depth and size are
    // both reduced, while the info keeps the full width of 400.
    const Photo photo = Read(samples::EncodeTiff16(samples::Sized(400, 300)), {.targetPixels = 10'000});
    ASSERT_EQ(photo.status, PhotoStatus::kRead);
    EXPECT_EQ(photo.info.width, 400);
    EXPECT_NEAR(static_cast<double>(photo.image.width) * photo.image.height, 10'000, 1'000);
    EXPECT_TRUE(Near(Quadrant(photo, 3), {255, 255, 0}));
}

struct HostileCase {
    const char* name;
    std::string bytes;
    PhotoStatus expected;
};

// Each case is a file that is broken, or that claims far more work than its bytes justify. The
// read has to return a status for it, and a crash or a hang fails the test just as a wrong status
// does.
class HostilePhotos : public testing::TestWithParam<HostileCase> { };

TEST_P(HostilePhotos, EndInAClearStatus)
{
    EXPECT_EQ(Read(GetParam().bytes).status, GetParam().expected);
}

// Takes its argument by value and keeps the first two thirds, rounded down, so the file begins as
// a real picture and then breaks off.
std::string Truncated(std::string bytes)
{
    bytes.resize(bytes.size() * 2 / 3);
    return bytes;
}

// Pictures of 60000 x 60000 declare 3.6 thousand million pixels. The one with 5000 scans has only
// about 4.2 million, so its size alone gives no reason to refuse it; the repeated work over the
// scans does.
INSTANTIATE_TEST_SUITE_P(Cases, HostilePhotos,
    testing::Values(
        HostileCase{"Empty", "", PhotoStatus::kUnreadable},
        HostileCase{"Text", "not a picture at all", PhotoStatus::kUnreadable},
        HostileCase{"TruncatedJpeg", Truncated(samples::EncodeJpeg(samples::Sized(256, 256))),
                    PhotoStatus::kUnreadable},
        HostileCase{"TruncatedCmyk",
                    Truncated(samples::EncodeJpeg(samples::Sized(256, 256), {.colour = samples::JpegOptions::Colour::Cmyk, .quality = 95})),
                    PhotoStatus::kUnreadable},
        HostileCase{"JpegOfGigapixels", samples::HostileJpeg(60000, 60000, false, 1), PhotoStatus::kUnreadable},
        HostileCase{"ThousandsOfScans", samples::HostileJpeg(2048, 2048, true, 5000), PhotoStatus::kUnreadable},
        HostileCase{"PngOfGigapixels", samples::PngDeclaring(60000, 60000), PhotoStatus::kUnreadable},
        HostileCase{"TiffOfGigapixels", samples::TiffDeclaring(60000, 60000), PhotoStatus::kUnreadable},
        HostileCase{"PngBomb", samples::PngBomb(30000, 30000), PhotoStatus::kUnreadable},
        HostileCase{"BmpOfGigapixels", samples::BmpDeclaring(60000, 60000), PhotoStatus::kUnreadable}),
    [](const auto& info) { return info.param.name; });

TEST(PhotoReader, AFewBytesCannotClaimAPictureHeldWhole)
{
    // Within the pixel limit and cheap to decode, but the whole picture would take 720 MB.
    const std::string jpeg = samples::HostileJpeg(20000, 12000, false, 1);
    EXPECT_EQ(Read(jpeg).status, PhotoStatus::kUnreadable);
    // The header alone needs no room for the pixels, so the same bytes are read without complaint:
    // the refusal belongs to decoding, not to the file as such.
    EXPECT_EQ(Read(jpeg, {.headerOnly = true}).status, PhotoStatus::kRead);
}

TEST(PhotoReader, GarbledExifLeavesThePhotoReadable)
{
    std::string jpeg = samples::EncodeJpeg(kQuadrants, samples::JpegOptions{.orientation = 6});
    // Point the first IFD far beyond the block.
    const auto tiff = jpeg.find("II*");
    // Without a match the position would be npos, and the two writes below would hit unrelated
    // bytes.
    ASSERT_NE(tiff, std::string::npos);
    // The TIFF header holds the offset of the first IFD in its bytes 4 to 7, low byte first.
    // Setting the lowest to F0 and the highest to 7F makes it at least 0x7F0000F0, over two
    // thousand million.
    jpeg[tiff + 4] = '\xF0';
    jpeg[tiff + 7] = '\x7F';
    const Photo photo = Read(jpeg);
    ASSERT_EQ(photo.status, PhotoStatus::kRead);
    // The encoder wrote 6, but with the IFD out of reach the orientation falls back to 1, the one
    // that turns nothing.
    EXPECT_EQ(photo.info.exif.orientation, 1);
}

TEST(PhotoReader, ARaisedStopFlagEndsTheRead)
{
    // Raised before the read begins, on a picture that is otherwise readable, so kStopped can come
    // only from the flag. It is passed by pointer and has to outlive the read.
    const std::atomic<bool> stop = true;
    EXPECT_EQ(Read(samples::EncodeJpeg(kQuadrants), {.stop = &stop}).status, PhotoStatus::kStopped);
}

TEST(PhotoReader, ReadsOnlyRegularFilesThroughLinks)
{
    testing_support::TempDir folder;
    testing_support::WriteFile(folder / "photo.jpg", samples::EncodeJpeg(kQuadrants));
    std::filesystem::create_directory(folder / "real");
    std::filesystem::create_directory_symlink(folder / "real", folder / "linked");
    testing_support::WriteFile(folder / "real" / "inside.jpg", samples::EncodeJpeg(kQuadrants));
    // Opening a fifo for reading normally waits for a writer, and none ever comes here, so a
    // reader that opened it like a plain file would hang instead of failing.
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    // The link is a folder on the way to the file; what counts is that the path ends at a regular
    // file.
    EXPECT_EQ(stitching::ReadPhoto((folder / "linked" / "inside.jpg").string(), {}).status, PhotoStatus::kRead);
    EXPECT_EQ(stitching::ReadPhoto((folder / "photo.jpg").string(), {}).status, PhotoStatus::kRead);
    EXPECT_EQ(stitching::ReadPhoto((folder / "missing.jpg").string(), {}).status, PhotoStatus::kUnreadable);
    EXPECT_EQ(stitching::ReadPhoto((folder / "fifo").string(), {}).status, PhotoStatus::kUnreadable);
    EXPECT_EQ(stitching::ReadPhoto(folder.Path().string(), {}).status, PhotoStatus::kUnreadable);
}

}  // namespace
