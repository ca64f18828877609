// Quiltwise as the application runs it: a copy in a temporary program folder, no arguments, the job
// in stitch.txt; Hugin's real tools stitch the generated sample photos.
#include "protocol/StitchResult.h"
#include "tests/support/SamplePictures.h"
#include "tests/support/TestSupport.h"

#include <QImage>
#include <QImageReader>
#include <QTransform>

#include <exiv2/exiv2.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

const fs::path kSamples = VISTALOOM_TEST_SAMPLES;
constexpr int kSampleWidth = 800;
constexpr int kSampleHeight = 600;
// Stitching four small photos takes seconds; this only catches a hang.
constexpr auto kStitchTimeout = 300s;

std::string JobFile(const std::vector<fs::path>& photos, const std::string& count = {})
{
    std::string bytes = (count.empty() ? std::to_string(photos.size()) : count) + "\r\n"
        + std::to_string(kSampleWidth) + "\r\n";
    for (const auto& photo : photos)
        bytes += photo.string() + "\r\n";
    return bytes;
}

std::vector<fs::path> Views(int count, const fs::path& folder = kSamples)
{
    std::vector<fs::path> views;
    for (int i = 1; i <= count; ++i)
        views.push_back(folder / ("view-" + std::to_string(i) + ".jpg"));
    return views;
}

// A program folder with Quiltwise, and a stand-in for the application that records each progress
// message it is asked to send.
class QuiltwiseRun : public testing::Test {
protected:
    QuiltwiseRun()
    {
        fs::copy_file(VISTALOOM_QUILTWISE, m_program / "Quiltwise");
        WriteFile(m_program / "vistaloom", "#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/progress.log\"\n");
        fs::permissions(m_program / "vistaloom", fs::perms::owner_all);
    }

    std::unique_ptr<ChildProcess> Start(const std::string& job)
    {
        WriteFile(m_program / "stitch.txt", job);
        // A home of its own: the pictures folder, the thumbnail cache and the history stay in it.
        std::map<std::string, std::string> environment{{"TMPDIR", m_tmp.Path().string()},
                                                       {"HOME", m_home.Path().string()},
                                                       {"XDG_CONFIG_HOME", (m_home / ".config").string()},
                                                       {"XDG_CACHE_HOME", (m_home / ".cache").string()},
                                                       {"XDG_DATA_HOME", (m_home / ".local/share").string()}};
        // Under the sanitizers, Quiltwise's own leak check at exit is left out here: GCC 12's
        // LeakSanitizer now and then crashes reading a dynamic TLS block of glibc's ("Tracer caught
        // signal 11"), which failed a run of sideways portraits one time in fifteen under load.
        // Its logic is leak-checked in process by the stitcher's and the engine's own tests.
        if (const char* options = std::getenv("ASAN_OPTIONS"))
            environment["ASAN_OPTIONS"] = std::string(options) + ":detect_leaks=0";
        return std::make_unique<ChildProcess>(m_program / "Quiltwise", std::vector<std::string>{}, environment);
    }

    // Exit status of a whole run.
    int Run(const std::string& job)
    {
        auto child = Start(job);
        const auto status = child->Wait(kStitchTimeout);
        m_stderr = child->Stderr();
        return status.value_or(-1);
    }

    std::string Result() const { return ReadFile(m_program / "stitch-result.txt").value_or("(none)"); }
    // The result file's last line for the job file in the program folder.
    std::string JobLine() const
    {
        struct stat info { };
        EXPECT_EQ(stat((m_program / "stitch.txt").c_str(), &info), 0);
        return "job "
            + protocol::JobIdentity(info.st_dev, info.st_ino, info.st_mtim.tv_sec, info.st_mtim.tv_nsec,
                                    static_cast<std::uint64_t>(info.st_size))
            + "\n";
    }
    bool TemporaryFoldersLeft() const { return !fs::is_empty(m_tmp.Path()); }

    std::vector<int> Progress() const
    {
        std::vector<int> values;
        std::istringstream lines(ReadFile(m_program / "progress.log").value_or(""));
        std::string option;
        int value = 0;
        while (lines >> option >> value) {
            EXPECT_EQ(option, "--progress");
            values.push_back(value);
        }
        return values;
    }

    // The sample views copied to a folder of the test's, where the panoramas are saved.
    std::vector<fs::path> CopiedViews(int count)
    {
        auto views = Views(count);
        for (auto& view : views) {
            fs::copy_file(view, m_photos / view.filename().string());
            view = m_photos / view.filename().string();
        }
        return views;
    }

    TempDir m_program;
    TempDir m_tmp;
    TempDir m_home;
    TempDir m_photos;
    std::string m_stderr;
};

class Stitches : public QuiltwiseRun, public testing::WithParamInterface<int> { };

TEST_P(Stitches, ThePhotosIntoAPlausiblePanorama)
{
    const int count = GetParam();
    // A link at the viewer's copy is replaced, not written through.
    WriteFile(m_home / ".bashrc", "the user's own");
    fs::create_symlink(m_home / ".bashrc", m_program / "panorama.jpg");
    ASSERT_EQ(Run(JobFile(CopiedViews(count))), 0) << m_stderr;
    const fs::path saved = m_photos / ("view-1-view-" + std::to_string(count) + ".jpg");
    EXPECT_EQ(Result(), "ok\nThe panorama is ready\n" + saved.string() + "\n" + JobLine());
    // The viewer's copy is the saved file.
    EXPECT_TRUE(fs::equivalent(saved, m_program / "panorama.jpg"));
    EXPECT_EQ(ReadFile(m_home / ".bashrc"), "the user's own");
    QImageReader reader(QString::fromStdString((m_program / "panorama.jpg").string()));
    const QSize size = reader.size();
    // Wider than any photo by at least 40 % of one for each photo added (each adds 65 % of its field
    // of view; the cylinder and the crop take some), narrower than all side by side, about a photo
    // high: not a 360 degree strip of false matches.
    EXPECT_GT(size.width(), kSampleWidth * (1 + 0.4 * (count - 1))) << m_stderr;
    EXPECT_LT(size.width(), kSampleWidth * count);
    EXPECT_GT(size.height(), kSampleHeight / 2);
    EXPECT_LT(size.height(), kSampleHeight * 1.2);
    EXPECT_FALSE(reader.read().isNull());

    const auto progress = Progress();
    ASSERT_GE(progress.size(), 5u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GT(progress.front(), 0);
    EXPECT_LT(progress.back(), 100);
    EXPECT_FALSE(TemporaryFoldersLeft());
    EXPECT_NE(m_stderr.find("The panorama is ready"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Samples, Stitches, testing::Values(3, 4));

std::string XmpValue(const fs::path& path, const char* key);

// What a person shoots, each photo copied into the test's photo folder under its sample name.
struct ShotSet {
    const char* name;
    std::vector<const char*> photos;  // "view-N" of the turning camera, "ring-N" of the circle
    std::vector<std::string> panoramas;  // the saved files' names, in shooting order
    const char* reason;
    const char* projection;  // of the first panorama
};

class ShotSets : public QuiltwiseRun, public testing::WithParamInterface<ShotSet> { };

TEST_P(ShotSets, GiveAPanoramaForEachGroupThatOverlaps)
{
    const ShotSet& set = GetParam();
    std::vector<fs::path> photos;
    for (const std::string name : set.photos) {
        const fs::path sample = kSamples / (name.starts_with("ring") ? "ring" : "") / (name + ".jpg");
        photos.push_back(m_photos / sample.filename());
        fs::copy_file(sample, photos.back());
    }
    ASSERT_EQ(Run(JobFile(photos)), 0) << m_stderr;
    std::string expected = std::string("ok\n") + set.reason + "\n";
    for (const auto& name : set.panoramas)
        expected += (m_photos / name).string() + "\n";
    EXPECT_EQ(Result(), expected + JobLine()) << m_stderr;
    const auto progress = Progress();
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(XmpValue(m_photos / set.panoramas.front(), "Xmp.GPano.ProjectionType"), set.projection);
    EXPECT_FALSE(TemporaryFoldersLeft());
}

INSTANTIATE_TEST_SUITE_P(
    Sets, ShotSets,
    testing::Values(
        ShotSet{"Stray", {"view-1", "view-2", "ring-4", "view-3"}, {"view-1-view-3.jpg"},
                "The panorama is ready. Left out, no overlap: ring-4.jpg", "cylindrical"},
        ShotSet{"TwoSets", {"ring-1", "view-1", "ring-2", "view-2", "ring-3"}, {"ring-1-ring-3.jpg", "view-1-view-2.jpg"},
                "2 panoramas are ready", "cylindrical"},
        // Named after the first and last photo in the job's order, as ever.
        ShotSet{"Shuffled", {"view-3", "view-1", "view-4", "view-2"}, {"view-3-view-2.jpg"}, "The panorama is ready",
                "cylindrical"},
        // Two photos of 50 degrees stay rectilinear.
        ShotSet{"Narrow", {"view-2", "view-3"}, {"view-2-view-3.jpg"}, "The panorama is ready", "(none)"}),
    [](const testing::TestParamInfo<ShotSet>& info) { return std::string(info.param.name); });

// Ten photos all around: one equirectangular panorama of exactly 360 degrees whose right edge
// goes on into its left one as any two neighbouring columns do.
TEST_F(QuiltwiseRun, ACircleOfPhotosMakesAFullCircle)
{
    std::vector<fs::path> photos;
    for (int i = 1; i <= 10; ++i) {
        photos.push_back(m_photos / ("ring-" + std::to_string(i) + ".jpg"));
        fs::copy_file(kSamples / "ring" / photos.back().filename(), photos.back());
    }
    ASSERT_EQ(Run(JobFile(photos)), 0) << m_stderr;
    const fs::path saved = m_photos / "ring-1-ring-10.jpg";
    EXPECT_EQ(XmpValue(saved, "Xmp.GPano.ProjectionType"), "equirectangular");
    const QImage panorama = QImage(QString::fromStdString(saved.string())).convertToFormat(QImage::Format_RGB888);
    ASSERT_FALSE(panorama.isNull());
    EXPECT_EQ(XmpValue(saved, "Xmp.GPano.FullPanoWidthPixels"), std::to_string(panorama.width()));
    EXPECT_EQ(XmpValue(saved, "Xmp.GPano.CroppedAreaLeftPixels"), "0");
    // Wider than the ten photos' fields at about their resolution less the overlaps.
    EXPECT_GT(panorama.width(), kSampleWidth * 10 * 0.6);
    EXPECT_LT(panorama.height(), kSampleHeight);
    const auto columnStep = [&](int left, int right) {
        double sum = 0;
        for (int y = 0; y < panorama.height(); ++y) {
            const uchar* row = panorama.constScanLine(y);
            for (int c = 0; c < 3; ++c)
                sum += std::abs(row[3 * left + c] - row[3 * right + c]);
        }
        return sum / panorama.height();
    };
    // Columns of unrelated content differ about six times as much as neighbours do.
    std::vector<double> steps;
    for (int x = 1; x < panorama.width(); ++x)
        steps.push_back(columnStep(x - 1, x));
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    EXPECT_LT(columnStep(panorama.width() - 1, 0), 2 * steps[steps.size() / 2]);
}

// The first photo shot at half the light of the others: the panorama is as bright as its photos
// are on average, not as dark as the first.
TEST_F(QuiltwiseRun, APanoramaIsAsBrightAsItsPhotos)
{
    const auto brightness = [](const QImage& picture) {
        const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
        double sum = 0;
        for (int y = 0; y < rgb.height(); ++y) {
            const uchar* row = rgb.constScanLine(y);
            for (int x = 0; x < 3 * rgb.width(); ++x)
                sum += row[x];
        }
        return sum / (3.0 * rgb.width() * rgb.height());
    };
    std::vector<fs::path> photos = CopiedViews(3);
    QImage first(QString::fromStdString(photos[0].string()));
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) {
            const QColor colour = first.pixelColor(x, y);
            // Half the light, through a gamma of 2.2.
            const auto half = [](int value) {
                return static_cast<int>(std::lround(255 * std::pow(std::pow(value / 255.0, 2.2) / 2, 1 / 2.2)));
            };
            first.setPixelColor(x, y, QColor(half(colour.red()), half(colour.green()), half(colour.blue())));
        }
    }
    ASSERT_TRUE(first.save(QString::fromStdString(photos[0].string()), "JPEG", 95));
    double photosMean = 0;
    for (const auto& photo : photos)
        photosMean += brightness(QImage(QString::fromStdString(photo.string()))) / 3;
    ASSERT_EQ(Run(JobFile(photos)), 0) << m_stderr;
    const double panorama = brightness(QImage(QString::fromStdString((m_photos / "view-1-view-3.jpg").string())));
    EXPECT_NEAR(panorama, photosMean, 0.08 * photosMean) << m_stderr;
}

TEST_F(QuiltwiseRun, PhotosWithGapsGiveTheOverlapReasonAndNoPanorama)
{
    // A panorama of an earlier job must not pass for this one's.
    WriteFile(m_program / "panorama.jpg", samples::EncodeJpeg(samples::Photo()));
    EXPECT_NE(Run(JobFile(Views(3, kSamples / "gaps"))), 0);
    EXPECT_TRUE(Result().starts_with("failed\nThese photos do not overlap enough: view-")) << Result();
    EXPECT_FALSE(fs::exists(m_program / "panorama.jpg"));
    EXPECT_FALSE(TemporaryFoldersLeft());
    // The log says what led to the reason.
    EXPECT_NE(m_stderr.find("overlaps no other photo: " + (kSamples / "gaps" / "view-2.jpg").string()), std::string::npos)
        << m_stderr;
}

struct BadJob {
    const char* name;
    std::function<std::string(const TempDir& photos)> job;
    const char* reason;
};

class BadJobs : public QuiltwiseRun, public testing::WithParamInterface<BadJob> { };

TEST_P(BadJobs, GiveTheirReasonWithoutStitching)
{
    TempDir photos;
    EXPECT_EQ(Run(GetParam().job(photos)), 1);
    EXPECT_EQ(Result(), std::string("failed\n") + GetParam().reason + "\n" + JobLine());
    EXPECT_FALSE(fs::exists(m_program / "panorama.jpg"));
    EXPECT_TRUE(Progress().empty());
    EXPECT_FALSE(TemporaryFoldersLeft());
    EXPECT_NE(m_stderr.find(GetParam().reason), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BadJobs,
    testing::Values(
        BadJob{"CountMismatch", [](const TempDir&) { return JobFile(Views(3), "4"); },
               "The job file is damaged: pick the photos again"},
        BadJob{"OnePhoto", [](const TempDir&) { return JobFile(Views(1)); }, "Pick at least two photos"},
        BadJob{"NoPhoto", [](const TempDir&) { return std::string("0\r\n"); }, "Pick at least two photos"},
        BadJob{"MissingFile",
               [](const TempDir& photos) {
                   auto views = Views(2);
                   views.push_back(photos / "gone.jpg");
                   return JobFile(views);
               },
               "A photo could not be read: gone.jpg"},
        BadJob{"GarbledJpeg",
               [](const TempDir& photos) {
                   std::string jpeg = ReadFile(kSamples / "view-2.jpg").value();
                   for (std::size_t i = jpeg.size() / 2; i < jpeg.size() / 2 + 4000; ++i)
                       jpeg[i] = '\0';
                   WriteFile(photos / "broken.jpg", jpeg);
                   return JobFile({kSamples / "view-1.jpg", photos / "broken.jpg"});
               },
               "A photo could not be read: broken.jpg"},
        // A name that is not text in any character set still makes a result the viewer reads.
        BadJob{"NameNotText",
               [](const TempDir& photos) {
                   auto views = Views(2);
                   views.push_back(photos / "caf\xE9.jpg");
                   return JobFile(views);
               },
               "A photo could not be read: caf\\xE9.jpg"},
        BadJob{"CrLessLines",
               [](const TempDir&) {
                   std::string job = JobFile(Views(3));
                   std::erase(job, '\r');
                   return job;
               },
               "The job file is damaged: pick the photos again"},
        BadJob{"NoJobFile", [](const TempDir&) { return std::string(); },
               "The job file is damaged: pick the photos again"}),
    [](const testing::TestParamInfo<BadJob>& info) { return std::string(info.param.name); });

// Jobs that Hugin's tools get wrong when given as they are.
struct AwkwardJob {
    const char* name;
    std::function<std::vector<fs::path>(const TempDir& photos)> photos;
};

class AwkwardJobs : public QuiltwiseRun, public testing::WithParamInterface<AwkwardJob> { };

// Sample view `name` written again as `path`: in inks, or stored sideways as a camera held upright
// stores a portrait, with the EXIF Orientation that turns it back.
void RewriteView(const char* name, const fs::path& path, const samples::JpegOptions& options)
{
    QImage view(QString::fromStdString((kSamples / name).string()));
    if (options.orientation == 6)
        view = view.transformed(QTransform().rotate(-90));
    view = view.convertToFormat(QImage::Format_RGB888);
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < view.height(); ++y)
        rgb.insert(rgb.end(), view.constScanLine(y), view.constScanLine(y) + 3 * view.width());
    WriteFile(path, samples::EncodeJpeg(view.width(), view.height(), rgb, options));
}

TEST_P(AwkwardJobs, StitchLikeAnyOther)
{
    TempDir photos;
    ASSERT_EQ(Run(JobFile(GetParam().photos(photos))), 0) << m_stderr;
    EXPECT_TRUE(Result().starts_with("ok\n")) << Result();
    QImageReader reader(QString::fromStdString((m_program / "panorama.jpg").string()));
    // Upright: wider than a photo and not as high as one.
    EXPECT_GT(reader.size().width(), kSampleWidth * 1.2);
    EXPECT_LT(reader.size().height(), kSampleHeight * 1.2);
    EXPECT_FALSE(reader.read().isNull());
    EXPECT_FALSE(TemporaryFoldersLeft());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AwkwardJobs,
    testing::Values(
        // checkpto refused a project with one photo twice.
        AwkwardJob{"SamePhotoTwice",
                   [](const TempDir& photos) {
                       for (const char* name : {"view-1.jpg", "view-2.jpg"})
                           fs::copy_file(kSamples / name, photos / name);
                       return std::vector<fs::path>{photos / "view-1.jpg", photos / "view-2.jpg",
                                                    photos / "view-1.jpg"};
                   }},
        // Hugin's projects end a path at a quote: the tools read "/.../a" and whatever follows.
        AwkwardJob{"QuoteInAPath",
                   [](const TempDir& photos) {
                       fs::create_directory(photos / "a\"x");
                       fs::create_directory(photos / "a");
                       for (const char* name : {"view-1.jpg", "view-2.jpg"}) {
                           fs::copy_file(kSamples / name, photos / "a\"x" / name);
                           fs::copy_file(kSamples / "gaps" / name, photos / "a" / name);
                       }
                       return std::vector<fs::path>{photos / "a\"x" / "view-1.jpg", photos / "a\"x" / "view-2.jpg"};
                   }},
        // pto_gen resolved links, and then could not read the photos of a linked folder.
        AwkwardJob{"FolderReachedThroughALink",
                   [](const TempDir& photos) {
                       fs::create_directory(photos / "card");
                       fs::create_directory_symlink(photos / "card", photos / "linked");
                       std::vector<fs::path> views;
                       for (const char* name : {"view-1.jpg", "view-2.jpg", "view-3.jpg"}) {
                           fs::copy_file(kSamples / name, photos / "card" / name);
                           views.push_back(photos / "linked" / name);
                       }
                       return views;
                   }},
        // cpfind refused inks.
        AwkwardJob{"CmykJpegs",
                   [](const TempDir& photos) {
                       std::vector<fs::path> views;
                       for (const char* name : {"view-1.jpg", "view-2.jpg", "view-3.jpg"}) {
                           views.push_back(photos / name);
                           RewriteView(name, views.back(), {.colour = samples::JpegOptions::Colour::Cmyk});
                       }
                       return views;
                   }},
        // The photo check takes bitmaps; so does every later stage.
        AwkwardJob{"Bitmaps",
                   [](const TempDir& photos) {
                       std::vector<fs::path> views;
                       for (const char* name : {"view-1", "view-2", "view-3"}) {
                           views.push_back(photos / (std::string(name) + ".bmp"));
                           QImage(QString::fromStdString((kSamples / (std::string(name) + ".jpg")).string()))
                               .save(QString::fromStdString(views.back().string()), "BMP");
                       }
                       return views;
                   }},
        AwkwardJob{"SidewaysPortraits",
                   [](const TempDir& photos) {
                       std::vector<fs::path> views;
                       for (const char* name : {"view-1.jpg", "view-2.jpg", "view-3.jpg"}) {
                           views.push_back(photos / name);
                           RewriteView(name, views.back(), {.orientation = 6});
                       }
                       return views;
                   }}),
    [](const testing::TestParamInfo<AwkwardJob>& info) { return std::string(info.param.name); });

// The job before holds the program folder, and its result is its own.
class QuiltwiseWaiting : public QuiltwiseRun {
protected:
    QuiltwiseWaiting()
    {
        WriteFile(m_program / "stitch-result.txt", "ok\n");
        m_held = open((m_program / "stitch.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_EQ(flock(m_held, LOCK_EX), 0);
    }
    ~QuiltwiseWaiting() override { Release(); }

    void Release()
    {
        if (m_held >= 0)
            close(m_held);
        m_held = -1;
    }

    int m_held = -1;
};

TEST_F(QuiltwiseWaiting, ASecondJobStartsWhenTheFirstHasEnded)
{
    auto child = Start(JobFile(Views(1)));
    EXPECT_FALSE(child->Wait(1500ms));
    EXPECT_EQ(Result(), "ok\n");
    Release();
    const auto status = child->Wait(30s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(Result(), "failed\nPick at least two photos\n" + JobLine());
}

// A folder at the lock's name: no job runs without the lock, and the result says why.
TEST_F(QuiltwiseRun, LockThatIsAFolderIsNamedAsTheReason)
{
    fs::create_directories(m_program / "stitch.lock" / "inside");
    EXPECT_EQ(Run(JobFile(Views(2))), 1);
    EXPECT_EQ(Result(), "failed\nStitching cannot start: remove stitch.lock from the program folder\n" + JobLine());
    EXPECT_TRUE(Progress().empty());
}

TEST_F(QuiltwiseWaiting, AStopWhileWaitingLeavesTheFirstJobsResult)
{
    auto child = Start(JobFile(Views(1)));
    EXPECT_FALSE(child->Wait(500ms));
    child->Signal(SIGTERM);
    const auto status = child->Wait(5s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(Result(), "ok\n");
    EXPECT_NE(child->Stderr().find("Stitching stopped"), std::string::npos);
}

// Processes whose command line has `text`, and `also` if given; zombies have none.
std::vector<int> ProcessesNaming(const std::string& text, const std::string& also = {})
{
    std::vector<int> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const auto commandLine = ReadFile(entry.path() / "cmdline");
        if (commandLine && commandLine->find(text) != std::string::npos && commandLine->find(also) != std::string::npos)
            found.push_back(std::stoi(name));
    }
    return found;
}

TEST_F(QuiltwiseRun, AKilledRunTakesItsToolAlongAndTheNextRunRemovesItsFolder)
{
    auto child = Start(JobFile(Views(4)));
    const std::string workFolders = m_tmp.Path().string();
    // The optimiser reads the photos for a fraction of a second: long enough to see whether it
    // outlives Quiltwise.
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] { return !ProcessesNaming(workFolders, "autooptimiser").empty(); },
        kStitchTimeout));
    child->Signal(SIGKILL);
    ASSERT_TRUE(child->Wait(30s));
    EXPECT_TRUE(testing_support::WaitUntil([&] { return ProcessesNaming(workFolders).empty(); }, 1s));
    EXPECT_TRUE(TemporaryFoldersLeft());

    EXPECT_EQ(Run(JobFile(Views(1))), 1);
    EXPECT_FALSE(TemporaryFoldersLeft());
}

std::string ExifValue(const fs::path& path, const char* key)
{
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    const auto found = image->exifData().findKey(Exiv2::ExifKey(key));
    return found == image->exifData().end() ? "(none)" : found->toString();
}

std::string XmpValue(const fs::path& path, const char* key)
{
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    const auto found = image->xmpData().findKey(Exiv2::XmpKey(key));
    return found == image->xmpData().end() ? "(none)" : found->toString();
}

// Each job keeps its panorama beside the photos, tagged with the first photo's EXIF and, for the
// cylinder the samples give, GPano; a failed job after them removes neither.
TEST_F(QuiltwiseRun, TwoJobsKeepTwoTaggedPanoramas)
{
    const auto views = CopiedViews(4);
    ASSERT_EQ(Run(JobFile(views)), 0) << m_stderr;
    const fs::path first = m_photos / "view-1-view-4.jpg";
    // Its owner protects the first: the viewer's copy, a hard link to it, is still replaced.
    fs::permissions(first, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_EQ(Run(JobFile(views)), 0) << m_stderr;
    const fs::path second = m_photos / "view-1-view-4 (2).jpg";
    EXPECT_EQ(Result(), "ok\nThe panorama is ready\n" + second.string() + "\n" + JobLine());
    for (const auto& saved : {first, second}) {
        QImageReader reader(QString::fromStdString(saved.string()));
        EXPECT_FALSE(reader.read().isNull()) << saved;
        EXPECT_EQ(ExifValue(saved, "Exif.Photo.DateTimeOriginal"), "2026:07:04 18:30:00");
        EXPECT_EQ(ExifValue(saved, "Exif.Image.Model"), "Sample Camera");
        EXPECT_EQ(ExifValue(saved, "Exif.GPSInfo.GPSLatitudeRef"), "N");
        EXPECT_EQ(ExifValue(saved, "Exif.Photo.PixelXDimension"), std::to_string(reader.size().width()));
        EXPECT_EQ(XmpValue(saved, "Xmp.GPano.ProjectionType"), "cylindrical");
        EXPECT_EQ(XmpValue(saved, "Xmp.GPano.CroppedAreaImageWidthPixels"), std::to_string(reader.size().width()));
        EXPECT_EQ(XmpValue(saved, "Xmp.GPano.SourcePhotosCount"), "4");
        EXPECT_EQ(XmpValue(saved, "Xmp.GPano.FirstPhotoDate"), "2026-07-04T18:30:00");
        EXPECT_EQ(XmpValue(saved, "Xmp.GPano.LastPhotoDate"), "2026-07-04T18:30:03");
    }
    EXPECT_TRUE(fs::equivalent(second, m_program / "panorama.jpg"));
    EXPECT_EQ(ReadFile(m_home / ".local/share/vistaloom/panoramas"), first.string() + "\n" + second.string() + "\n");
    EXPECT_TRUE(fs::exists(m_home / ".cache/thumbnails/normal"));
    EXPECT_FALSE(TemporaryFoldersLeft());

    const auto before = ReadFile(second);
    EXPECT_NE(Run(JobFile(Views(3, kSamples / "gaps"))), 0);
    EXPECT_EQ(ReadFile(second), before);
    EXPECT_TRUE(fs::exists(first));
    // Photos and panoramas, nothing else.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_photos.Path()), fs::directory_iterator()), 6);
}

TEST_F(QuiltwiseRun, StopDuringStitchingLeavesNoTemporaryFolder)
{
    auto child = Start(JobFile(Views(4)));
    // Wait until a tool runs in the private folder.
    ASSERT_TRUE(testing_support::WaitUntil(
        [this] {
            for (const auto& entry : fs::directory_iterator(m_tmp.Path())) {
                if (fs::exists(entry.path() / "autooptimiser.log"))
                    return true;
            }
            return false;
        },
        kStitchTimeout));
    child->Signal(SIGTERM);
    const auto status = child->Wait(30s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);
    EXPECT_FALSE(TemporaryFoldersLeft());
    EXPECT_EQ(Result(), "failed\nStitching stopped\n" + JobLine());
    EXPECT_FALSE(fs::exists(m_program / "panorama.jpg"));
}

}  // namespace
