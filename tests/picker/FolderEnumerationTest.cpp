#include "platform/FolderEnumeration.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using platform::FolderEntry;
using testing_support::TempDir;
using testing_support::WriteFile;

const FolderEntry* Find(const std::vector<FolderEntry>& entries, const std::string& name)
{
    const auto found =
        std::find_if(entries.begin(), entries.end(), [&](const FolderEntry& e) { return e.name == name; });
    // The pointer goes into the vector and is valid until the vector changes.
    return found == entries.end() ? nullptr : &*found;
}

TEST(RealFolderEnumeratorTest, ReportsKindHiddenSizeAndTimeBelowItsRoot)
{
    TempDir root;
    WriteFile(root / "pics/a.jpg", std::string(1500, 'x'));
    WriteFile(root / "pics/.hidden", "h");
    fs::create_directories(root / "pics/sub");
    fs::create_directories(root / "pics/.dot folder");
    // 2009-03-05 13:07:09 UTC.
    const timespec times[2] = {{1236258429, 0}, {1236258429, 500}};
    // The access and modification times differ only by 500 ns, so an enumerator that took the
    // access time would miss the expected value by exactly 5.
    ASSERT_EQ(utimensat(AT_FDCWD, (root / "pics/a.jpg").c_str(), times, 0), 0);

    platform::RealFolderEnumerator folders(root.Path().string());
    std::vector<FolderEntry> entries;
    ASSERT_TRUE(folders.Enumerate("/pics/*", entries));
    ASSERT_EQ(entries.size(), 4u);  // "." and ".." are left out
    const FolderEntry* file = Find(entries, "a.jpg");
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->isFolder);
    EXPECT_FALSE(file->isHidden);
    EXPECT_EQ(file->size, 1500u);
    // The time is counted in 100 ns units, so the seconds are multiplied by 10,000,000 and the 500
    // ns become the final 5.
    EXPECT_EQ(file->lastWriteTime, (1236258429ull + 11644473600ull) * 10'000'000ull + 5);
    ASSERT_TRUE(Find(entries, ".hidden"));
    EXPECT_TRUE(Find(entries, ".hidden")->isHidden);
    ASSERT_TRUE(Find(entries, "sub"));
    EXPECT_TRUE(Find(entries, "sub")->isFolder);
    EXPECT_TRUE(Find(entries, ".dot folder")->isFolder && Find(entries, ".dot folder")->isHidden);
}

TEST(RealFolderEnumeratorTest, PatternsAndFailures)
{
    TempDir root;
    WriteFile(root / "a.jpg", "1");
    WriteFile(root / "b.txt", "2");
    fs::create_symlink(root / "missing", root / "dangling.jpg");
    platform::RealFolderEnumerator folders(root.Path().string());
    std::vector<FolderEntry> entries;

    ASSERT_TRUE(folders.Enumerate("/*.jpg", entries));
    ASSERT_EQ(entries.size(), 2u);  // a broken link is reported as itself
    EXPECT_TRUE(Find(entries, "a.jpg") && Find(entries, "dangling.jpg"));

    const struct {
        const char* text;
        const char* why;
    } failures[] = {
        {"*", "no folder part"},
        {"", "nothing at all"},
        {"/no such folder/*", "missing folder"},
        {"/a.jpg/*", "a file, not a folder"},
    };
    for (const auto& failure : failures) {
        // A leftover entry goes in first, so the check for emptiness proves that a failed call
        // clears the output.
        entries.push_back({});
        EXPECT_FALSE(folders.Enumerate(failure.text, entries)) << failure.why;
        EXPECT_TRUE(entries.empty()) << failure.why;
    }
}

TEST(RealFolderEnumeratorTest, UnreadableFolderFails)
{
    // Permission bits do not stop root, so the folder would open and the expected failure would
    // not come.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    TempDir root;
    fs::create_directories(root / "locked");
    fs::permissions(root / "locked", fs::perms::none);
    platform::RealFolderEnumerator folders(root.Path().string());
    std::vector<FolderEntry> entries;
    EXPECT_FALSE(folders.Enumerate("/locked/*", entries));
}

}  // namespace
