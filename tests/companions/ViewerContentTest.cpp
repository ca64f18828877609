// Which job's outcome the viewer shows: a result only for the job file beside it, each of the
// job's panoramas as saved, and for a job without a result of its own, why.
#include "companions/glimmerpane/ViewerContent.h"

#include "platform/FileLock.h"
#include "protocol/StitchResult.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

constexpr const char* kNoResult = "The stitcher left no result for this job: stitch the photos again";

class LastJob : public testing::Test {
protected:
    // A new job file, as the application writes one: a new file each time.
    std::string NewJob()
    {
        const fs::path job = m_folder / "stitch.txt";
        EXPECT_TRUE(m_store.ReplaceWhole(job.string(), "2\r\n800\r\n/p/a.jpg\r\n/p/b.jpg\r\n"));
        struct stat info { };
        EXPECT_EQ(stat(job.c_str(), &info), 0);
        return protocol::JobIdentity(info.st_dev, info.st_ino, info.st_mtim.tv_sec, info.st_mtim.tv_nsec,
                                     static_cast<std::uint64_t>(info.st_size));
    }

    void Result(const protocol::StitchResult& result, const std::string& job)
    {
        WriteFile(m_folder / "stitch-result.txt", protocol::FormatResultFile(result, job));
    }

    glimmerpane::ViewerContent Content() { return glimmerpane::ChooseContent(m_store, m_folder.Path().string(), ""); }

    TempDir m_folder;
    platform::PosixFileStore m_store;
};

TEST_F(LastJob, ShowsTheResultOfThisJobOnly)
{
    const std::string earlier = NewJob();
    Result({protocol::Reason::Success, {}, {}, {"/p/a-b.jpg"}}, earlier);
    EXPECT_EQ(Content().pages.front().panoramaPath, "/p/a-b.jpg");

    // A new job whose stitcher left the earlier "ok" standing.
    NewJob();
    const auto content = Content();
    EXPECT_TRUE(content.pages.front().panoramaPath.empty());
    EXPECT_EQ(content.pages.front().message, kNoResult);

    const std::string current = NewJob();
    Result({protocol::Reason::PhotoUnreadable, "b.jpg", {}}, current);
    EXPECT_EQ(Content().pages.front().message, "A photo could not be read: b.jpg");
}

// While another job holds the program folder, that is why this one has no result.
TEST_F(LastJob, WithoutItsResultWhileAnotherJobRunsSaysSo)
{
    Result({protocol::Reason::Success, {}, {}, {"/p/a-b.jpg"}}, NewJob());
    NewJob();
    std::optional<platform::LockFile> held;
    ASSERT_EQ(platform::LockFile::TakeInFolder(m_folder.Path().string(), protocol::kLockFileName,
                                               std::chrono::seconds(1), [] { return false; }, held),
              platform::FolderLockOutcome::kTaken);
    EXPECT_EQ(Content().pages.front().message, protocol::ReasonText({protocol::Reason::Busy, {}, {}}));
    held.reset();
    EXPECT_EQ(Content().pages.front().message, kNoResult);
}

// A result of an older stitcher names no job: it counts when written after the job file.
TEST_F(LastJob, OlderStitchersResultCountsWhenWrittenAfterTheJob)
{
    WriteFile(m_folder / "stitch-result.txt", "failed\nStitching stopped\n");
    NewJob();
    const auto before = fs::last_write_time(m_folder / "stitch.txt");
    fs::last_write_time(m_folder / "stitch-result.txt", before - std::chrono::seconds(5));
    EXPECT_EQ(Content().pages.front().message, kNoResult);
    fs::last_write_time(m_folder / "stitch-result.txt", before + std::chrono::seconds(5));
    EXPECT_EQ(Content().pages.front().message, "Stitching stopped");
}

// Every panorama the job saved, in shooting order, before the history; panorama.jpg, which may be
// a stale copy or a link, is not what is shown.
TEST_F(LastJob, ShowsEachSavedPanoramaThenTheHistory)
{
    const std::string history = (m_folder / "data/panoramas").string();
    WriteFile(m_folder / "data/panoramas",
              (m_folder / "older.jpg").string() + "\n" + (m_folder / "c-d.jpg").string() + "\n");
    for (const char* name : {"older.jpg", "a-b.jpg", "c-d.jpg"})
        WriteFile(m_folder / name, "x");
    WriteFile(m_folder / "panorama.jpg", "an earlier job's");
    Result({protocol::Reason::Success, {}, {}, {(m_folder / "a-b.jpg").string(), (m_folder / "c-d.jpg").string()}},
           NewJob());
    const auto content = glimmerpane::ChooseContent(m_store, m_folder.Path().string(), history);
    ASSERT_EQ(content.pages.size(), 3u);
    EXPECT_EQ(content.pages[0].panoramaPath, (m_folder / "a-b.jpg").string());
    EXPECT_EQ(content.pages[0].savedPath, (m_folder / "a-b.jpg").string());
    EXPECT_EQ(content.pages[1].panoramaPath, (m_folder / "c-d.jpg").string());
    EXPECT_EQ(content.pages[2].panoramaPath, (m_folder / "older.jpg").string());
}

}  // namespace
