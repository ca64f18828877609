/*
 * Checks which files quiltwise::PhotoDecodes accepts as whole photos, and that a raised stop flag
 * makes it refuse even a good one. Each table row writes its own file, or none, into a fresh
 * temporary folder, and one shared test body compares the answer with the row's expectation. A
 * separate test calls the check twice per format, before and after raising the flag.
 */
#include "companions/quiltwise/PhotoCheck.h"
#include "tests/support/SamplePictures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// A JPEG with its entropy-coded data overwritten in the middle: libjpeg fills in and warns, Hugin's
// cpfind then reads a picture that is not the photo.
std::string Garbled()
{
    std::string jpeg = samples::EncodeJpeg(samples::Photo(256, 192));
    // Starting halfway leaves the headers at the front intact, so the damage falls on picture
    // data. The loop has no bounds check: it needs a file of about 800 bytes or more.
    for (std::size_t i = jpeg.size() / 2; i < jpeg.size() / 2 + 400; ++i)
        jpeg[i] = '\0';
    return jpeg;
}

struct PhotoCase {
    // Becomes the end of the test's name, so it must be unique among the rows and hold only
    // letters, digits and underscores.
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    bool decodes;
};

class PhotoCheck : public testing::TestWithParam<PhotoCase> { };

TEST_P(PhotoCheck, DecodesOnlyWholePhotos)
{
    TempDir folder;
    // The name has no extension, so a row's format shows only in the file's content.
    const auto path = folder / "photo";
    GetParam().make(path);
    EXPECT_EQ(quiltwise::PhotoDecodes(path.string()), GetParam().decodes);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PhotoCheck,
    testing::Values(
        PhotoCase{"Jpeg", [](const auto& path) { WriteFile(path, samples::EncodeJpeg(samples::Photo())); }, true},
        PhotoCase{"Progressive",
                  [](const auto& path) { WriteFile(path, samples::EncodeJpeg(samples::Photo(), {.progressive = true})); },
                  true},
        // libjpeg reads CMYK as CMYK, never as grey.
        PhotoCase{"Cmyk",
                  [](const auto& path) {
                      WriteFile(path, samples::EncodeJpeg(samples::Photo(), {.colour = samples::JpegOptions::Colour::Cmyk}));
                  },
                  true},
        // 704 valid scans of a megapixel: more work than a file of its size may cost.
        PhotoCase{"ScanBomb",
                  [](const auto& path) {
                      WriteFile(path, samples::EncodeJpeg(samples::Photo(1024, 1024), {.colour = samples::JpegOptions::Colour::Grey, .everyScan = true}));
                  },
                  false},
        PhotoCase{"Png", [](const auto& path) { WriteFile(path, samples::EncodePng(samples::Photo(64, 48))); }, true},
        PhotoCase{"Tiff", [](const auto& path) { WriteFile(path, samples::EncodeTiff(samples::Photo(64, 48))); }, true},
        PhotoCase{"Garbled", [](const auto& path) { WriteFile(path, Garbled()); }, false},
        // Cut after two thirds: libjpeg pads with grey and warns.
        PhotoCase{"Truncated",
                  [](const auto& path) {
                      const auto jpeg = samples::EncodeJpeg(samples::Photo(256, 192));
                      // Multiplying before dividing keeps the fraction in whole numbers: 3000
                      // bytes give 2000. The headers survive and the end of the data is lost.
                      WriteFile(path, jpeg.substr(0, jpeg.size() * 2 / 3));
                  },
                  false},
        PhotoCase{"Empty", [](const auto& path) { WriteFile(path, ""); }, false},
        PhotoCase{"Text", [](const auto& path) { WriteFile(path, "not a photo\n"); }, false},
        PhotoCase{"Missing", [](const auto&) {}, false},
        PhotoCase{"Folder", [](const auto& path) { std::filesystem::create_directory(path); }, false}),
    [](const testing::TestParamInfo<PhotoCase>& info) { return std::string(info.param.name); });

TEST(PhotoCheck, AStopRequestEndsTheCheck)
{
    TempDir folder;
    WriteFile(folder / "photo.jpg", samples::EncodeJpeg(samples::Photo(), {.progressive = true}));
    WriteFile(folder / "photo.png", samples::EncodePng(samples::Photo(64, 48)));
    WriteFile(folder / "photo.tif", samples::EncodeTiff(samples::Photo(64, 48)));
    for (const char* name : {"photo.jpg", "photo.png", "photo.tif"}) {
        const std::string path = (folder / name).string();
        // A new flag for each file: one still raised from the file before would fail the first
        // check below.
        std::atomic<bool> stop = false;
        // Passing with the flag down proves the file is good, so the refusal below can only come
        // from the stop.
        EXPECT_TRUE(quiltwise::PhotoDecodes(path, &stop)) << name;
        stop = true;
        EXPECT_FALSE(quiltwise::PhotoDecodes(path, &stop)) << name;
    }
}

}  // namespace
