// The one-job-at-a-time lock of a program folder: whatever stands at its name, two takers never
// both hold it.
#include "platform/FileLock.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// The tests put their obstacles at this name and take the lock under it, so both must use the
// constant.
constexpr const char* kName = "stitch.lock";

// Waits at most 300 ms for the lock, and its callback never asks to give up. A lock held by
// someone else therefore ends in kBusy after a short wait.
platform::FolderLockOutcome Take(const TempDir& folder, std::optional<platform::LockFile>& lock)
{
    return platform::LockFile::TakeInFolder(folder.Path().string(), kName, std::chrono::milliseconds(300),
                                            [] { return false; }, lock);
}

// One thing that may stand at the lock's name before the first taker comes. `name` becomes part of
// the test's name, so it may hold only letters, digits and underscores.
struct Standing {
    const char* name;
    std::function<void(const TempDir& folder)> make;
};

class StandingAtTheLock : public testing::TestWithParam<Standing> { };

// Before, each of these made the stitcher run without the lock.
TEST_P(StandingAtTheLock, IsReplacedAndTheLockHoldsAgainstASecondTaker)
{
    TempDir folder;
    // Written before the obstacle is made, because LinkToAFile points at it. Its bytes are
    // compared later to show that the lock did not write through the link.
    WriteFile(folder / "victim", "the user's own");
    GetParam().make(folder);
    std::optional<platform::LockFile> first;
    ASSERT_EQ(Take(folder, first), platform::FolderLockOutcome::kTaken);
    // symlink_status looks at the entry itself. With a plain status, a link that still led to the
    // victim would pass as a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / kName)));
    EXPECT_TRUE(platform::IsLockHeld((folder / kName).string()));

    std::optional<platform::LockFile> second;
    // Both takers live in this process, so the lock must also exclude a second attempt from the
    // same process. Record locks taken with fcntl belong to the process and would let it through.
    EXPECT_EQ(Take(folder, second), platform::FolderLockOutcome::kBusy);
    EXPECT_FALSE(second);
    EXPECT_EQ(ReadFile(folder / "victim"), "the user's own");

    // Destroying the LockFile gives the lock up; the taker that was refused can then have it.
    first.reset();
    EXPECT_FALSE(platform::IsLockHeld((folder / kName).string()));
    EXPECT_EQ(Take(folder, second), platform::FolderLockOutcome::kTaken);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StandingAtTheLock,
    testing::Values(
        Standing{"Nothing", [](const TempDir&) {}},
        Standing{"Fifo", [](const TempDir& folder) { mkfifo((folder / kName).c_str(), 0600); }},
        Standing{"LinkToAFile", [](const TempDir& folder) { fs::create_symlink(folder / "victim", folder / kName); }},
        Standing{"DanglingLink", [](const TempDir& folder) { fs::create_symlink(folder / "gone", folder / kName); }},
        Standing{"ReadOnly",
                 [](const TempDir& folder) {
                     // The file has to be written before its mode is cut down, as the write would
                     // need the permission.
                     WriteFile(folder / kName, "");
                     fs::permissions(folder / kName, fs::perms::owner_read);
                 }},
        Standing{"Unreadable",
                 [](const TempDir& folder) {
                     WriteFile(folder / kName, "");
                     fs::permissions(folder / kName, fs::perms::none);
                 }}),
    [](const testing::TestParamInfo<Standing>& info) { return std::string(info.param.name); });

// A folder at the name is not ours to remove: the run says so.
TEST(FolderLock, FolderInTheWayIsRefused)
{
    TempDir folder;
    // The inner folder makes the obstacle a folder that is not empty, and its survival shows that
    // nothing inside was removed either.
    fs::create_directories(folder / kName / "inside");
    std::optional<platform::LockFile> lock;
    EXPECT_EQ(Take(folder, lock), platform::FolderLockOutcome::kInTheWay);
    EXPECT_TRUE(fs::is_directory(folder / kName / "inside"));
}

TEST(FolderLock, GivesUpWhenTold)
{
    TempDir folder;
    std::optional<platform::LockFile> held;
    ASSERT_EQ(Take(folder, held), platform::FolderLockOutcome::kTaken);
    std::optional<platform::LockFile> lock;
    // The lock is held, so it cannot simply be taken, and the limit is a whole minute. Only the
    // callback's answer can end this wait early, and the outcome must say so.
    EXPECT_EQ(platform::LockFile::TakeInFolder(folder.Path().string(), kName, std::chrono::seconds(60),
                                               [] { return true; }, lock),
              platform::FolderLockOutcome::kGivenUp);
    // A folder that does not exist gives the same outcome as one in which the lock file cannot be
    // created.
    EXPECT_EQ(platform::LockFile::TakeInFolder((folder / "missing").string(), kName, std::chrono::seconds(1),
                                               [] { return false; }, lock),
              platform::FolderLockOutcome::kFolderReadOnly);
}

}  // namespace
