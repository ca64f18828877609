#include "imaging/FormatProbes.h"
#include "imaging/ImageFile.h"

#include "tests/support/SamplePictures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

using imaging::ImageFile;
using imaging::kFormatJpeg;
using samples::JpegOptions;
using testing_support::TempDir;
using testing_support::WriteFile;
namespace fs = std::filesystem;

std::wstring Wide(const fs::path& path)
{
    return path.wstring();
}

std::string Truncated(std::string bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

struct LoadCase {
    const char* name;
    const char* fileName;
    // Writes the file at the path it is given; the path stays missing when it writes nothing.
    std::function<void(const fs::path&)> make;
    bool loads;
    std::uint32_t width; // when it loads
};

void PrintTo(const LoadCase& c, std::ostream* out)
{
    *out << c.name;
}

void Write(const fs::path& path, const std::string& bytes)
{
    WriteFile(path, bytes);
}

const LoadCase kLoadCases[] = {
    { "BaselineJpeg", "a.jpg", [](const fs::path& p) { Write(p, samples::EncodeJpeg(samples::Photo())); }, true, 64 },
    { "ProgressiveJpeg", "a.jpg",
        [](const fs::path& p) { Write(p, samples::EncodeJpeg(samples::Photo(70, 48), {.progressive = true})); }, true,
        70 },
    { "GreyJpeg", "a.jpg",
        [](const fs::path& p) {
            Write(p, samples::EncodeJpeg(samples::Photo(33, 48), {.colour = JpegOptions::Colour::Grey}));
        },
        true, 33 },
    { "CmykJpeg", "a.jpg",
        [](const fs::path& p) {
            Write(p, samples::EncodeJpeg(samples::Photo(40, 48), {.colour = JpegOptions::Colour::Cmyk}));
        },
        true, 40 },
    // The width as stored, not as the picture would be shown after turning it.
    { "JpegTurnedByExif", "a.jpg",
        [](const fs::path& p) {
            Write(p, samples::EncodeJpeg(samples::Photo(60, 40), {.orientation = 6}));
        },
        true, 60 },
    // libjpeg fills the missing end of the data; the picture still loads.
    { "TruncatedJpeg", "a.jpg",
        [](const fs::path& p) {
            const std::string bytes = samples::EncodeJpeg(samples::Photo(200, 200));
            Write(p, Truncated(bytes, bytes.size() / 2));
        },
        true, 200 },
    // Cut inside the headers: there is no picture at all.
    { "JpegCutInHeaders", "a.jpg",
        [](const fs::path& p) { Write(p, Truncated(samples::EncodeJpeg(samples::Photo()), 100)); }, false, 0 },
    // Found by the detection after the JPEG decoder refused it.
    { "PngNamedJpg", "a.jpg", [](const fs::path& p) { Write(p, samples::EncodePng(samples::Photo(31, 7))); }, true,
        31 },
    { "InterlacedPng", "a.png", [](const fs::path& p) { Write(p, samples::EncodePng(samples::Photo(29, 17), true)); }, true,
        29 },
    { "TruncatedPng", "a.png",
        [](const fs::path& p) {
            const std::string bytes = samples::EncodePng(samples::Photo(64, 64));
            Write(p, Truncated(bytes, bytes.size() - 40));
        },
        false, 0 },
    { "StripTiff", "a.tif", [](const fs::path& p) { WriteFile(p, samples::EncodeTiff(samples::Photo(50, 30))); },
        true, 50 },
    { "TiledTiff", "a.tif", [](const fs::path& p) { WriteFile(p, samples::EncodeTiff(samples::Photo(40, 40), true)); }, true,
        40 },
    { "TruncatedTiff", "a.tif",
        [](const fs::path& p) {
            WriteFile(p, samples::EncodeTiff(samples::Photo(64, 64)));
            fs::resize_file(p, fs::file_size(p) / 2);
        },
        false, 0 },
    { "Bmp", "a.bmp", [](const fs::path& p) { Write(p, samples::EncodeBmp(samples::Photo(21, 5))); }, true, 21 },
    { "TopDownBmp", "a.bmp", [](const fs::path& p) { Write(p, samples::EncodeBmp(samples::Photo(22, 5), true)); }, true, 22 },
    { "Rle8Bmp", "a.bmp", [](const fs::path& p) { Write(p, samples::EncodeRle8Bmp(300, 4)); }, true, 300 },
    { "TruncatedBmp", "a.bmp",
        [](const fs::path& p) {
            const std::string bytes = samples::EncodeBmp(samples::Photo(21, 5));
            Write(p, Truncated(bytes, bytes.size() - 1));
        },
        false, 0 },
    { "TruncatedRleBmp", "a.bmp",
        [](const fs::path& p) {
            const std::string bytes = samples::EncodeRle8Bmp(300, 4);
            Write(p, Truncated(bytes, bytes.size() - 6)); // the last row's second run is cut off
        },
        false, 0 },
    { "EmptyFile", "a.jpg", [](const fs::path& p) { Write(p, ""); }, false, 0 },
    { "TextFile", "a.jpg", [](const fs::path& p) { Write(p, "Not a picture at all.\nJust text.\n"); }, false,
        0 },
    { "MissingFile", "a.jpg", [](const fs::path&) {}, false, 0 },
    // Opening a folder succeeds even for root; reading it does not.
    { "Folder", "a.jpg", [](const fs::path& p) { fs::create_directories(p); }, false, 0 },
    // Would block an open for reading until a writer comes.
    { "Fifo", "a.jpg", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, false, 0 },
};

class ImageLoad : public testing::TestWithParam<LoadCase> { };

TEST_P(ImageLoad, LoadsOrRefuses)
{
    const LoadCase& c = GetParam();
    TempDir dir;
    const fs::path path = dir / c.fileName;
    c.make(path);
    ImageFile image;
    EXPECT_EQ(image.Load(Wide(path), kFormatJpeg), c.loads);
    EXPECT_EQ(image.GetWidth(), c.width);
}

INSTANTIATE_TEST_SUITE_P(Files, ImageLoad, testing::ValuesIn(kLoadCases),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST(ImageFile, StartsEmptyAndDestroyEmptiesIt)
{
    TempDir dir;
    WriteFile(dir / "a.jpg", samples::EncodeJpeg(samples::Photo()));
    ImageFile image;
    EXPECT_EQ(image.GetWidth(), 0u);
    ASSERT_TRUE(image.Load(Wide(dir / "a.jpg"), kFormatJpeg));
    image.Destroy();
    EXPECT_EQ(image.GetWidth(), 0u);
}

TEST(ImageFile, FailedLoadLeavesNoEarlierImage)
{
    TempDir dir;
    WriteFile(dir / "a.jpg", samples::EncodeJpeg(samples::Photo()));
    WriteFile(dir / "b.jpg", "text");
    ImageFile image;
    ASSERT_TRUE(image.Load(Wide(dir / "a.jpg"), kFormatJpeg));
    EXPECT_FALSE(image.Load(Wide(dir / "b.jpg"), kFormatJpeg));
    EXPECT_EQ(image.GetWidth(), 0u);
}

TEST(ImageFile, OtherFormatCodesDetectTheFormat)
{
    TempDir dir;
    WriteFile(dir / "a.jpg", samples::EncodeJpeg(samples::Photo(12, 48)));
    WriteFile(dir / "a.png", samples::EncodePng(samples::Photo(13, 2)));
    ImageFile image;
    EXPECT_TRUE(image.Load(Wide(dir / "a.jpg"), 0));
    EXPECT_EQ(image.GetWidth(), 12u);
    EXPECT_TRUE(image.Load(Wide(dir / "a.png"), 0));
    EXPECT_EQ(image.GetWidth(), 13u);
}

TEST(ImageFile, UnreadableFileIsRefused)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads files without read permission; the Folder case covers unreadable paths";
    TempDir dir;
    WriteFile(dir / "a.jpg", samples::EncodeJpeg(samples::Photo()));
    fs::permissions(dir / "a.jpg", fs::perms::none);
    ImageFile image;
    EXPECT_FALSE(image.Load(Wide(dir / "a.jpg"), kFormatJpeg));
}

// A file that declares more than the limits allow is refused before its data is decoded.
TEST(ImageFile, LimitsRefuseLargePictures)
{
    TempDir dir;
    WriteFile(dir / "a.jpg", samples::EncodeJpeg(samples::Photo(64, 64)));
    WriteFile(dir / "p.jpg", samples::EncodeJpeg(samples::Photo(256, 256), {.progressive = true}));
    WriteFile(dir / "a.png", samples::EncodePng(samples::Photo(64, 64)));
    WriteFile(dir / "a.bmp", samples::EncodeBmp(samples::Photo(64, 64)));
    WriteFile(dir / "a.tif", samples::EncodeTiff(samples::Photo(64, 64)));

    ImageFile fewPixels({ .maxPixels = 64 * 64 - 1 });
    for (const char* name : { "a.jpg", "a.png", "a.bmp", "a.tif" })
        EXPECT_FALSE(fewPixels.Load(Wide(dir / name), kFormatJpeg)) << name;
    ImageFile enoughPixels({ .maxPixels = 64 * 64 });
    for (const char* name : { "a.jpg", "a.png", "a.bmp", "a.tif" })
        EXPECT_TRUE(enoughPixels.Load(Wide(dir / name), kFormatJpeg)) << name;

    // Progressive data is kept whole as coefficients: 2 bytes a pixel for Y alone, 128 KiB here.
    ImageFile littleMemory({ .baseMemory = 96 * 1024, .memoryPerFileByte = 0 });
    EXPECT_FALSE(littleMemory.Load(Wide(dir / "p.jpg"), kFormatJpeg));
    EXPECT_TRUE(littleMemory.Load(Wide(dir / "a.jpg"), kFormatJpeg));
    // The same memory is enough once the file is large enough to justify it.
    ImageFile memoryByFileSize({ .baseMemory = 96 * 1024, .memoryPerFileByte = 64 });
    EXPECT_TRUE(memoryByFileSize.Load(Wide(dir / "p.jpg"), kFormatJpeg));
}

// Files whose headers declare far more than their bytes hold, each in the smallest form that shows
// it. With the default limits they are refused, before their cost grows with what they declare.
struct HostileCase {
    const char* name;
    std::function<std::string()> make;
};

void PrintTo(const HostileCase& c, std::ostream* out)
{
    *out << c.name;
}

samples::TiffLayout SharedStrips(uint32_t width, uint32_t rowsPerStrip, size_t strips, std::string blob)
{
    return {
        .width = width,
        .height = static_cast<uint32_t>(rowsPerStrip * strips),
        .rowsPerStrip = rowsPerStrip,
        .compression = 8,
        .blobs = { std::move(blob) },
        .chunkBlob = std::vector<size_t>(strips, 0),
    };
}

const HostileCase kHostileCases[] = {
    // About 100 bytes declaring 22000 x 22000: a progressive file keeps 968 MB of coefficients.
    { "ProgressiveJpegOfHugeSize", [] { return samples::HostileJpeg(22000, 22000, true, 1); } },
    // One scan is decoded a row at a time, but 65000 x 65000 is still 66 million blocks to visit.
    { "BaselineJpegOfHugeSize", [] { return samples::HostileJpeg(65000, 65000, false, 1); } },
    // 32 MB of coefficients fit, but each of the 900 scans visits all 250,000 blocks again.
    { "ProgressiveJpegOfManyScans", [] { return samples::HostileJpeg(4000, 4000, true, 900); } },
    // A single tile of 1 GiB, which a decoder would allocate before reading its 20 bytes.
    { "TiffOfOneHugeTile",
        [] {
            return samples::TiffOfChunks({ .width = 32768,
                .height = 32768,
                .tileSize = 32768,
                .compression = 8,
                .blobs = { samples::DeflatedZeros(64) },
                .chunkBlob = { 0 } });
        } },
    // 4096 strips of 256 KiB, all inflated from the same 300 bytes: 1 GiB from a 33 KB file.
    { "TiffStripsSharingTheirData",
        [] {
            return samples::TiffOfChunks(SharedStrips(1024, 256, 4096, samples::DeflatedZeros(256 * 1024)));
        } },
    // 4096 strips of one row that all read the same 300 KB: 1.2 GB read from a 320 KB file.
    { "TiffStripsSharingOneLargeBlob",
        [] {
            return samples::TiffOfChunks(
                SharedStrips(64, 1, 4096, samples::DeflatedZeros(64) + std::string(300 * 1024, '\0')));
        } },
};

class HostileFile : public testing::TestWithParam<HostileCase> { };

TEST_P(HostileFile, IsRefused)
{
    TempDir dir;
    WriteFile(dir / "a.jpg", GetParam().make());
    ImageFile image;
    EXPECT_FALSE(image.Load(Wide(dir / "a.jpg"), kFormatJpeg));
    EXPECT_EQ(image.GetWidth(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Shapes, HostileFile, testing::ValuesIn(kHostileCases),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// The same builders with honest sizes decode: the refusals above come from the sizes alone.
TEST(HostileFile, HonestFilesOfTheSameBuildLoad)
{
    TempDir dir;
    const std::pair<std::string, std::uint32_t> files[] = {
        { samples::HostileJpeg(640, 480, true, 3), 640 },
        { samples::HostileJpeg(640, 480, false, 1), 640 },
        { samples::TiffOfChunks({ .width = 256,
              .height = 256,
              .tileSize = 256,
              .compression = 8,
              .blobs = { samples::DeflatedZeros(256 * 256) },
              .chunkBlob = { 0 } }),
            256 },
        { samples::TiffOfChunks(SharedStrips(1024, 16, 4, samples::DeflatedZeros(16 * 1024))), 1024 },
    };
    for (const auto& [bytes, width] : files) {
        WriteFile(dir / "a.jpg", bytes);
        ImageFile image;
        EXPECT_TRUE(image.Load(Wide(dir / "a.jpg"), kFormatJpeg)) << width;
        EXPECT_EQ(image.GetWidth(), width);
    }
}

// The text is skipped, not inflated: a zTXt chunk of 4 MiB would not fit in 1 MiB of memory.
TEST(ImageFile, PngTextIsNotInflated)
{
    TempDir dir;
    WriteFile(dir / "a.png", samples::FlatPng(32, 32, 4u << 20));
    ImageFile image({ .baseMemory = 1u << 20, .memoryPerFileByte = 0 });
    EXPECT_TRUE(image.Load(Wide(dir / "a.png"), kFormatJpeg));
    EXPECT_EQ(image.GetWidth(), 32u);
}

// Inflated rows count against the work a file's size allows: a flat picture inflates a
// thousandfold, a photograph about twice.
TEST(ImageFile, PngWorkFollowsTheFileSize)
{
    TempDir dir;
    WriteFile(dir / "flat.png", samples::FlatPng(2048, 2048, 0));
    WriteFile(dir / "photo.png", samples::EncodePng(samples::Photo(300, 300)));
    ImageFile image({ .baseWork = 256 * 1024, .workPerFileByte = 16 });
    EXPECT_FALSE(image.Load(Wide(dir / "flat.png"), kFormatJpeg));
    EXPECT_TRUE(image.Load(Wide(dir / "photo.png"), kFormatJpeg));
}

// A full decode with libjpeg's defaults: whether libjpeg accepts the file at all.
struct JumpingErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

bool FullDecodeAccepts(const std::string& bytes)
{
    jpeg_decompress_struct decoder {};
    JumpingErrors errors {};
    decoder.err = jpeg_std_error(&errors.base);
    errors.base.error_exit
        = [](j_common_ptr info) { std::longjmp(reinterpret_cast<JumpingErrors*>(info->err)->jump, 1); };
    errors.base.output_message = [](j_common_ptr) {};
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&decoder, TRUE);
    jpeg_start_decompress(&decoder);
    // From libjpeg's pool: an error jumps past any destructor.
    JSAMPARRAY rows = (*decoder.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&decoder), JPOOL_IMAGE,
        decoder.output_width * decoder.output_components, 1);
    while (decoder.output_scanline < decoder.output_height)
        jpeg_read_scanlines(&decoder, rows, 1);
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    return true;
}

// The kit's JPEG decoder, given the bytes as a stream in memory.
bool DecoderAccepts(std::string& bytes)
{
    codecs::MemorySource file({ reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size() });
    std::uint32_t width = 0;
    const codecs::Budget budget = codecs::BudgetFor({}, bytes.size());
    return imaging::detail::ProbeJpeg(file, budget, {}, width);
}

// Ways to damage a JPEG at a position past its first two bytes.
struct Damage {
    const char* name;
    std::function<std::string(std::string, size_t)> apply;
};

// Inserts the bytes of a literal, zero bytes included.
template <size_t N>
std::function<std::string(std::string, size_t)> Inserting(const char (&inserted)[N])
{
    return [inserted = std::string(inserted, N - 1)](std::string b, size_t at) {
        return b.insert(at, inserted);
    };
}

const Damage kDamages[] = {
    { "Truncated", [](std::string b, size_t at) { return Truncated(std::move(b), at); } },
    { "ByteIsFF", [](std::string b, size_t at) { return (b[at] = '\xFF', b); } },
    { "BitFlipped", [](std::string b, size_t at) { return (b[at] = static_cast<char>(b[at] ^ 0x10), b); } },
    // Markers libjpeg meets where it expects data: stuffing, restart, reserved, temporary.
    { "StuffedFF", Inserting("\xFF\x00") },
    { "Restart", Inserting("\xFF\xD3") },
    { "Reserved", Inserting("\xFF\x05") },
    { "Temporary", Inserting("\xFF\xFF\x01") },
    // Segments: ones libjpeg passes over, ones it refuses in this place, one that is cut short.
    { "Comment", Inserting("\xFF\xFE\x00\x04\xFF\xD9") },
    { "RestartInterval", Inserting("\xFF\xDD\x00\x04\x00\x01") },
    { "SecondFrame", Inserting("\xFF\xC0\x00\x02") },
    { "SecondScan", Inserting("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00") },
    { "EarlyEnd", Inserting("\xFF\xD9") },
    { "LengthPastTheEnd", Inserting("\xFF\xE1\xFF\xFF") },
};

void PrintTo(const Damage& d, std::ostream* out)
{
    *out << d.name;
}

class DamagedJpeg : public testing::TestWithParam<Damage> { };

// The kit does not decode a sequential scan's data; it must still accept and refuse exactly the
// files a full decode accepts and refuses, wherever the damage is.
TEST_P(DamagedJpeg, LoadsExactlyWhenAFullDecodeDoes)
{
    const std::pair<const char*, std::string> originals[] = {
        { "baseline", samples::EncodeJpeg(samples::Photo(40, 24)) },
        { "grey", samples::EncodeJpeg(samples::Photo(24, 16), {.colour = JpegOptions::Colour::Grey}) },
        { "restarts", samples::EncodeJpeg(samples::Photo(40, 48), {.restartInterval = 1}) },
        { "progressive", samples::EncodeJpeg(samples::Photo(24, 16), {.progressive = true}) },
    };
    int accepted = 0;
    int refused = 0;
    for (const auto& [name, original] : originals) {
        for (size_t at = 2; at < original.size(); ++at) {
            std::string bytes = GetParam().apply(original, at);
            const bool expected = FullDecodeAccepts(bytes);
            ASSERT_EQ(DecoderAccepts(bytes), expected) << name << " at " << at;
            ++(expected ? accepted : refused);
        }
    }
    // Each damage is met both where libjpeg shrugs it off and where it refuses the file.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(Anywhere, DamagedJpeg, testing::ValuesIn(kDamages),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// Data only a decode can judge: libjpeg refuses a progressive DC scan whose values leave 32 bits,
// and lets the same values pass in a sequential scan. 8200 x 8200 is just enough blocks for that.
TEST(DamagedJpeg, DcValuesBeyond32BitsAreJudgedAsByAFullDecode)
{
    const std::pair<bool, bool> cases[] = {
        { true, false }, // progressive: refused
        { false, true }, // sequential: accepted
    };
    for (const auto& [progressive, accepted] : cases) {
        std::string bytes = samples::JpegOfRisingDc(8200, 8200, progressive);
        ASSERT_EQ(FullDecodeAccepts(bytes), accepted) << progressive;
        EXPECT_EQ(DecoderAccepts(bytes), accepted) << progressive;
    }
}

}  // namespace
