// Quiltwise as the application runs it: a copy in a temporary program folder, no arguments, the job
// in stitch.txt; Hugin's real tools stitch the generated sample photos.
#include "tests/support/SampleImages.h"
#include "tests/support/TestSupport.h"

#include <QImageReader>

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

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
        return std::make_unique<ChildProcess>(
            m_program / "Quiltwise", std::vector<std::string>{},
            std::map<std::string, std::string>{{"TMPDIR", m_tmp.Path().string()}});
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

    TempDir m_program;
    TempDir m_tmp;
    std::string m_stderr;
};

class Stitches : public QuiltwiseRun, public testing::WithParamInterface<int> { };

TEST_P(Stitches, ThePhotosIntoAPlausiblePanorama)
{
    const int count = GetParam();
    ASSERT_EQ(Run(JobFile(Views(count))), 0) << m_stderr;
    EXPECT_EQ(Result(), "ok\n");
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

TEST_F(QuiltwiseRun, PhotosWithGapsGiveTheOverlapReasonAndNoPanorama)
{
    // A panorama of an earlier job must not pass for this one's.
    WriteFile(m_program / "panorama.jpg", samples::EncodeJpeg({}));
    EXPECT_NE(Run(JobFile(Views(3, kSamples / "gaps"))), 0);
    EXPECT_TRUE(Result().starts_with("failed\nThese photos do not overlap enough: view-")) << Result();
    EXPECT_FALSE(fs::exists(m_program / "panorama.jpg"));
    EXPECT_FALSE(TemporaryFoldersLeft());
    // The log holds the tool output that led to the reason.
    EXPECT_NE(m_stderr.find("unconnected"), std::string::npos) << m_stderr;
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
    EXPECT_EQ(Result(), std::string("failed\n") + GetParam().reason + "\n");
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

TEST_F(QuiltwiseRun, StopDuringStitchingLeavesNoTemporaryFolder)
{
    auto child = Start(JobFile(Views(4)));
    // Wait until a tool runs in the private folder.
    ASSERT_TRUE(testing_support::WaitUntil(
        [this] {
            for (const auto& entry : fs::directory_iterator(m_tmp.Path())) {
                if (fs::exists(entry.path() / "cpfind.log"))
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
    EXPECT_EQ(Result(), "failed\nStitching stopped\n");
    EXPECT_FALSE(fs::exists(m_program / "panorama.jpg"));
}

}  // namespace
