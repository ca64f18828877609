#include "companions/quiltwise/RunFolders.h"
#include "tests/platform/FakeFileStore.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The last job's outcome in a real program folder; the store decides whether a write succeeds.
class LastOutcome : public testing::Test {
protected:
    LastOutcome()
    {
        WriteFile(m_program / "stitch-result.txt", "ok\n");
        WriteFile(m_program / "panorama.jpg", "the last job's panorama");
    }

    std::optional<protocol::Reason> Clear()
    {
        return quiltwise::ClearLastOutcome(m_store, m_program.Path().string(), "1:2:3.4:5");
    }

    TempDir m_program;
    testing_support::FakeFileStore m_store;
};

TEST_F(LastOutcome, SaysStoppedForThisJobUntilItEnds)
{
    EXPECT_EQ(Clear(), std::nullopt);
    EXPECT_EQ(m_store.m_files[(m_program / "stitch-result.txt").string()],
              "failed\nStitching stopped\njob 1:2:3.4:5\n");
}

TEST_F(LastOutcome, GoesWhenStoppedCannotBeWritten)
{
    m_store.m_bRefuseReplacements = true;  // a full disk
    EXPECT_EQ(Clear(), std::nullopt);
    EXPECT_FALSE(fs::exists(m_program / "stitch-result.txt"));
    EXPECT_FALSE(fs::exists(m_program / "panorama.jpg"));
    // Nothing to remove is as good.
    EXPECT_EQ(Clear(), std::nullopt);
}

TEST_F(LastOutcome, ThatCanNeitherBeWrittenNorRemovedStopsTheJob)
{
    m_store.m_bRefuseReplacements = true;
    fs::remove(m_program / "stitch-result.txt");
    fs::create_directories(m_program / "stitch-result.txt" / "inside");
    EXPECT_NE(Clear(), std::nullopt);
}

// A program folder that takes nothing is said to be so, not to be full.
TEST_F(LastOutcome, ReadOnlyFolderIsNotAFullDisk)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only folder";
    m_store.m_bRefuseReplacements = true;
    fs::permissions(m_program.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    const auto refused = Clear();
    fs::permissions(m_program.Path(), fs::perms::owner_all);
    EXPECT_EQ(refused, protocol::Reason::FolderReadOnly);
}

TEST(WorkFolder, IsPrivateAndGoesWithItsOwner)
{
    TempDir base;
    fs::path made;
    {
        auto work = quiltwise::WorkFolder::Make(base.Path().string());
        ASSERT_TRUE(work);
        made = work->Path();
        EXPECT_EQ(made.parent_path(), base.Path());
        EXPECT_TRUE(made.filename().string().starts_with("quiltwise-"));
        struct stat info { };
        ASSERT_EQ(stat(made.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        WriteFile(made / "layer.tif", "x");
        // A live run's folder is never taken for an abandoned one.
        EXPECT_EQ(quiltwise::RemoveAbandonedWorkFolders(base.Path().string()), 0);
        EXPECT_TRUE(fs::exists(made / "layer.tif"));
    }
    EXPECT_FALSE(fs::exists(made));
    EXPECT_FALSE(quiltwise::WorkFolder::Make((base / "missing").string()));
}

TEST(WorkFolder, ThoseOfEndedRunsAreRemovedAndNothingElse)
{
    TempDir base;
    // A run that was killed: its lock file stays, held by no one.
    fs::create_directory(base / "quiltwise-killed");
    WriteFile(base / "quiltwise-killed" / "owner.lock", "");
    WriteFile(base / "quiltwise-killed" / "remapped0000.tif", "280 MB in real life");
    // Left as they are: a folder without the lock (not ours, or being made), another program's
    // folder, a link that looks like ours, and a file.
    fs::create_directory(base / "quiltwise-nolock");
    fs::create_directory(base / "other-killed");
    WriteFile(base / "other-killed" / "owner.lock", "");
    fs::create_directory(base / "target");
    WriteFile(base / "target" / "owner.lock", "");
    fs::create_directory_symlink(base / "target", base / "quiltwise-link");
    WriteFile(base / "quiltwise-file", "");

    EXPECT_EQ(quiltwise::RemoveAbandonedWorkFolders(base.Path().string()), 1);
    EXPECT_FALSE(fs::exists(base / "quiltwise-killed"));
    for (const char* kept :
         {"quiltwise-nolock", "other-killed", "target/owner.lock", "quiltwise-link", "quiltwise-file"})
        EXPECT_TRUE(fs::exists(fs::symlink_status(base / kept))) << kept;
}

}  // namespace
