// The default limits against the shapes of real photos of 200 megapixels and of the hostile files
// that were found: photos fit, hostile files do not. A 200 MP photo is too slow to encode in a
// test; its shape and a plausible file size are enough to check the arithmetic that admits it.
#include "codecs/Limits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace codecs;

constexpr std::uint64_t kMB = 1000 * 1000;
// 16320 x 12240, the largest sensor of today's phones.
constexpr std::uint64_t kWidth = 16320;
constexpr std::uint64_t kHeight = 12240;
constexpr std::uint64_t kLumaBlocks = kWidth / 8 * (kHeight / 8);

Budget Default(std::uint64_t fileSize)
{
    return BudgetFor(codecs::ImageLimits {}, fileSize);
}

// A progressive JPEG as libjpeg's jpeg_simple_progression writes it: each component's DC twice
// (first scan and refinement), the luma AC in four scans, each chroma AC in two.
std::uint64_t ProgressiveWork(std::uint64_t lumaBlocks, std::uint64_t chromaBlocks)
{
    return JpegScanWork(2 * (lumaBlocks + 2 * chromaBlocks) + 4 * lumaBlocks + 2 * 2 * chromaBlocks);
}

struct JpegCase {
    const char* name;
    JpegShape shape;
    std::uint64_t fileSize;
    std::uint64_t scanWork; // over all scans of a progressive file; 0 for one scan
    bool fits;
};

const JpegCase kJpegCases[] = {
    // 4:2:0 at 1 bit a pixel, well below a camera's usual 3 to 4.
    { "Baseline200MP", { kWidth * kHeight, kLumaBlocks * 3 / 2, 0 }, 25 * kMB, 0, true },
    // Its coefficients: 128 bytes a block, 600 MB.
    { "Progressive200MP", { kWidth * kHeight, kLumaBlocks * 3 / 2, kLumaBlocks * 3 / 2 * 128 }, 25 * kMB,
        ProgressiveWork(kLumaBlocks, kLumaBlocks / 4), true },
    // Full-resolution chroma at 2 bits a pixel: 1.2 GB of coefficients.
    { "Progressive444At200MP", { kWidth * kHeight, kLumaBlocks * 3, kLumaBlocks * 3 * 128 }, 50 * kMB,
        ProgressiveWork(kLumaBlocks, kLumaBlocks), true },
    // 158 bytes declaring 22000 x 22000 in grey: 968 MB of coefficients.
    { "HostileProgressive", { 22000ull * 22000, 2750ull * 2750, 2750ull * 2750 * 128 }, 158, 0, false },
    // A single scan visits 66 million blocks of 65000 x 65000.
    { "HostileBaseline", { 65000ull * 65000, 8125ull * 8125, 0 }, 144, 0, false },
};

class JpegBudget : public testing::TestWithParam<JpegCase> { };

TEST_P(JpegBudget, AdmitsPhotosOnly)
{
    const JpegCase& c = GetParam();
    const Budget budget = Default(c.fileSize);
    EXPECT_EQ(JpegFits(c.shape, budget) && c.scanWork <= budget.work, c.fits);
}

INSTANTIATE_TEST_SUITE_P(Shapes, JpegBudget, testing::ValuesIn(kJpegCases),
    [](const testing::TestParamInfo<JpegCase>& info) { return std::string(info.param.name); });

TEST(PngBudget, AdmitsPhotosOnly)
{
    // 16-bit RGB, compressed to 24 bits a pixel: 1.2 GB of rows from 600 MB.
    EXPECT_TRUE(PngFits({ kWidth, kHeight, kWidth * 6 }, Default(600 * kMB)));
    // 8-bit RGB of a smooth scene, 40 MB as the test pattern of the benchmark gives.
    EXPECT_TRUE(PngFits({ kWidth, kHeight, kWidth * 3 }, Default(40 * kMB)));
    // The same rows from 100 KB: a flat picture, not a photo.
    EXPECT_FALSE(PngFits({ kWidth, kHeight, kWidth * 3 }, Default(100 * 1000)));
}

struct TiffCase {
    const char* name;
    TiffShape shape;
    std::uint64_t fileSize;
    bool fits;
};

const TiffCase kTiffCases[] = {
    // LZW strips of 8 rows, compressed to two thirds.
    { "Strips200MP", { kWidth, kHeight, kWidth * 3 * 8, kHeight / 8, 400 * kMB }, 400 * kMB, true },
    // One uncompressed strip of 600 MB, as some scanners write it.
    { "OneStrip200MP", { kWidth, kHeight, kWidth * 3 * kHeight, 1, 600 * kMB }, 600 * kMB, true },
    // Tiles of 256 x 256.
    { "Tiles200MP", { kWidth, kHeight, 256 * 256 * 3, 64 * 48, 400 * kMB }, 400 * kMB, true },
    // 242 bytes declaring a single tile of 1 GiB.
    { "HostileTile", { 32768, 32768, 1ull << 30, 1, 20 }, 242, false },
    // 4096 strips that all read the same 290 KB.
    { "HostileSharedStrips", { 1024, 4096, 1024, 4096, 4096 * 290 * 1000 }, 294 * 1000, false },
};

class TiffBudget : public testing::TestWithParam<TiffCase> { };

TEST_P(TiffBudget, AdmitsPhotosOnly)
{
    EXPECT_EQ(TiffFits(GetParam().shape, Default(GetParam().fileSize)), GetParam().fits);
}

INSTANTIATE_TEST_SUITE_P(Shapes, TiffBudget, testing::ValuesIn(kTiffCases),
    [](const testing::TestParamInfo<TiffCase>& info) { return std::string(info.param.name); });

// Declarations whose work would wrap around to almost nothing in 64 bits are refused.
TEST(Budget, WorkThatWouldWrapAroundIsRefused)
{
    const Budget budget = Default(1000 * kMB);
    // (1024 bytes + 1024 for the chunk itself) x 2^53 chunks = 2^64.
    EXPECT_FALSE(TiffFits({ 1, 1, 1024, std::uint64_t { 1 } << 53, 0 }, budget));
    // 2^58 blocks x 64 = 2^64.
    EXPECT_FALSE(JpegFits({ 1, std::uint64_t { 1 } << 58, 0 }, budget));
}

}  // namespace
