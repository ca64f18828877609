/*
 * Renders a panorama from three synthetic photos and checks it against the formula the photos were
 * made from. Scene gives a colour for a direction, Photo samples it through a pinhole camera and
 * encodes a JPEG, and the fixture writes three of these to a temporary folder along with building
 * the matching project. The tests pass that project to stitching::Render: one compares the decoded
 * result with Scene pixel by pixel, one raises the stop flag at chosen points, and one replaces or
 * removes the middle photo.
 */
#include "codecs/ByteSource.h"
#include "codecs/Jpeg.h"
#include "codecs/JpegEncoder.h"
#include "stitching/Renderer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double kDegree = std::numbers::pi / 180;
constexpr int kWidth = 400;
constexpr int kHeight = 300;
constexpr double kView = 60;

// The scene: smooth colours over the sphere, by longitude and latitude in degrees.
std::array<double, 3> Scene(double longitude, double latitude)
{
    // The channels swing by at most 90 around 128, so they stay within 38 to 218 and no colour is
    // clipped.
    return {128 + 90 * std::sin(longitude * kDegree * 9) * std::cos(latitude * kDegree * 7),
            128 + 90 * std::cos(longitude * kDegree * 5 + 1),
            128 + 90 * std::sin(latitude * kDegree * 11 + longitude * kDegree * 3)};
}

double FromSrgb(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double ToSrgb(double v)
{
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// A photo of the scene looking at `yaw`, taken with `stops` less light than the first.
std::string Photo(double yaw, double stops)
{
    // Focal length in pixels: half the width over the tangent of half the view, 200 / tan 30° =
    // about 346.4.
    const double focal = kWidth / 2.0 / std::tan(kView / 2 * kDegree);
    std::vector<std::uint8_t> pixels(kWidth * kHeight * 3);
    for (int v = 0; v < kHeight; ++v) {
        for (int u = 0; u < kWidth; ++u) {
            // Offsets run from the image centre to pixel centres, so x goes from -199.5 to 199.5
            // and is never 0.
            const double x = u - (kWidth / 2.0 - 0.5), y = v - (kHeight / 2.0 - 0.5);
            const double longitude = yaw + std::atan2(x, focal) / kDegree;
            // Rows count downwards but latitude upwards, hence -y. The hypotenuse is the ray's
            // horizontal length, which grows towards the sides of the photo.
            const double latitude = std::atan2(-y, std::hypot(x, focal)) / kDegree;
            const auto colour = Scene(longitude, latitude);
            for (int c = 0; c < 3; ++c) {
                // Exposure scales linear light, not encoded values, so the sRGB curve is undone
                // first and applied again below. One stop halves the light.
                const double light = FromSrgb(colour[static_cast<std::size_t>(c)] / 255) * std::exp2(-stops);
                pixels[static_cast<std::size_t>((v * kWidth + u) * 3 + c)]
                    = static_cast<std::uint8_t>(std::lround(255 * ToSrgb(light)));
            }
        }
    }
    codecs::JpegEncoder encoder(kWidth, kHeight, 95);
    EXPECT_TRUE(encoder.WriteRows(pixels.data(), kWidth * 3, kHeight));
    return encoder.Finish();
}

class PixelsOf : public codecs::RowSink {
public:
    bool Start(std::uint32_t width, std::uint32_t height, codecs::PixelLayout) override
    {
        this->width = static_cast<int>(width);
        this->height = static_cast<int>(height);
        // The parameters hide the members here. Three bytes a pixel are assumed whatever layout
        // the decoder announces.
        pixels.resize(std::size_t{width} * height * 3);
        return true;
    }
    void Row(std::uint32_t y, std::uint32_t x, std::uint32_t count, const std::uint8_t* row) override
    {
        // A call may deliver part of a row: x and count are in pixels, so both are tripled to get
        // bytes.
        std::copy(row, row + 3 * count, pixels.begin() + (static_cast<std::ptrdiff_t>(y) * width + x) * 3);
    }
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

class Renderer : public testing::Test {
protected:
    Renderer()
    {
        // Views 60 degrees wide and 40 apart overlap their neighbours by 20 degrees and together
        // reach from -70 to 70.
        const double yaws[] = {-40, 0, 40};
        const double stops[] = {0, 1, 0.5};
        // 1500 pixels over 150 degrees make 10 a degree. The S crop then spans about 65 degrees to
        // either side and 18 up and down, which the photos cover completely.
        std::string text = "p f2 w1500 h400 v150 E0 R0 S100,1400,20,380 n\"JPEG\"\n";
        for (int i = 0; i < 3; ++i) {
            const auto path = m_folder / ("photo-" + std::to_string(i) + ".jpg");
            testing_support::WriteFile(path, Photo(yaws[i], stops[i]));
            m_paths.push_back(path.string());
            text += "i w400 h300 f0 v60 r0 p0 y" + std::to_string(yaws[i]) + " Eev" + std::to_string(stops[i])
                + " n\"" + path.string() + "\"\n";
        }
        m_project = *stitching::ReadProject(text).project;
    }

    testing_support::TempDir m_folder;
    std::vector<std::string> m_paths;
    stitching::Project m_project;
};

TEST_F(Renderer, DrawsTheSceneWithItsExposuresMatched)
{
    std::vector<double> progress;
    stitching::RenderSettings settings;
    settings.progress = [&](double done) { progress.push_back(done); };
    const auto result = stitching::Render(m_project, m_paths, settings);
    ASSERT_EQ(result.outcome, stitching::RenderResult::Outcome::kDone) << result.detail;

    codecs::MemorySource source({reinterpret_cast<const std::uint8_t*>(result.jpeg.data()), result.jpeg.size()});
    codecs::JpegDecoder decoder(source, codecs::BudgetFor({}, result.jpeg.size()), {.fullQuality = true});
    PixelsOf panorama;
    ASSERT_EQ(decoder.ReadHeader(), codecs::DecodeStatus::kDecoded);
    ASSERT_EQ(decoder.Decode(1, panorama), codecs::DecodeStatus::kDecoded);
    // The crop's size, 1400 - 100 by 380 - 20. The loop below indexes by it, so a mismatch has to
    // end the test here.
    ASSERT_EQ(panorama.width, 1300);
    ASSERT_EQ(panorama.height, 360);
    double total = 0;
    double worst = 0;
    // The crop's offsets, 100 and 20, are added back to reach canvas coordinates: pixel 0, 0 looks
    // at longitude -64.95 and latitude 17.95.
    for (int y = 0; y < panorama.height; ++y) {
        for (int x = 0; x < panorama.width; ++x) {
            // Ten pixels a degree, the canvas's centre at 749.5, 199.5.
            const auto colour = Scene((x + 100 - 749.5) / 10, (199.5 - y - 20) / 10);
            for (int c = 0; c < 3; ++c) {
                const double error = std::abs(
                    panorama.pixels[static_cast<std::size_t>((y * panorama.width + x) * 3 + c)] - colour[static_cast<std::size_t>(c)]);
                total += error;
                worst = std::max(worst, error);
            }
        }
    }
    // JPEG twice over and resampling; a seam, a black border or an exposure step shows as tens.
    EXPECT_LT(total / (panorama.width * panorama.height * 3), 2.5);
    EXPECT_LT(worst, 24);
    ASSERT_FALSE(progress.empty());
    // Equal neighbours pass as sorted, so progress may repeat a value but not fall back.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GT(progress.size(), 3u);
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
}

TEST_F(Renderer, EndsWhenStoppedAtAnyStage)
{
    struct Case {
        const char* comment;
        double stopAt;  // the progress at which the stop is raised; below 0: before the start
    };
    const Case cases[] = {
        {"before the start", -1},
        {"while seams are found", 0.01},
        {"while the tiles are blended", 0.15},
    };
    for (const Case& row : cases) {
        // A fresh flag for each case, already raised when stopAt is negative.
        std::atomic<bool> stop = row.stopAt < 0;
        stitching::RenderSettings settings;
        settings.stop = &stop;
        // The stop is raised from inside the render's own report, at the first value that reaches
        // stopAt, so the test needs no timing.
        settings.progress = [&](double done) {
            if (done >= row.stopAt)
                stop = true;
        };
        const auto result = stitching::Render(m_project, m_paths, settings);
        EXPECT_EQ(result.outcome, stitching::RenderResult::Outcome::kStopped) << row.comment;
        EXPECT_TRUE(result.jpeg.empty()) << row.comment;
    }
}

TEST_F(Renderer, NamesAPhotoThatDoesNotDecodeOrHasAnotherSize)
{
    struct Case {
        const char* comment;
        std::string bytes;
    };
    const Case cases[] = {
        {"gone", {}},
        {"not a picture", "neither JPEG nor anything else"},
        {"another size", [] {
             // Width and height are swapped against the project's 400 by 300: the picture decodes,
             // and only its size is wrong. A row is 300 * 3 = 900 bytes.
             codecs::JpegEncoder encoder(300, 400, 90);
             std::vector<std::uint8_t> row(900, 128);
             for (int y = 0; y < 400; ++y)
                 encoder.WriteRows(row.data(), row.size(), 1);
             return encoder.Finish();
         }()},
    };
    for (const Case& row : cases) {
        // The previous case's file goes first; removing one that is already absent is no error.
        // Empty bytes leave the photo missing.
        std::filesystem::remove(m_paths[1]);
        if (!row.bytes.empty())
            testing_support::WriteFile(m_paths[1], row.bytes);
        const auto result = stitching::Render(m_project, m_paths, {});
        EXPECT_EQ(result.outcome, stitching::RenderResult::Outcome::kPhotoUnreadable) << row.comment;
        // The index counts from 0, so 1 is the photo replaced above.
        EXPECT_EQ(result.photo, 1) << row.comment;
    }
}

}  // namespace
