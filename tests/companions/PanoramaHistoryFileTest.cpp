#include "companions/history/PanoramaHistoryFile.h"

#include "platform/FileStore.h"
#include "protocol/PanoramaHistory.h"
#include "tests/platform/FakeFileStore.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace {

using companions::AddToPanoramaHistory;
using companions::ReadPanoramaHistory;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using Entries = std::vector<std::string>;

// Uses lstat, so a symbolic link reports its own type and not its target's. The type bits stay in
// the result for S_ISREG, and callers mask with 07777 to compare permissions.
mode_t ModeOf(const std::filesystem::path& path)
{
    struct stat status { };
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode;
}

// A history under a data folder that does not exist yet, and saved panoramas beside it.
struct HistoryFixture : testing::Test {
    // The file has to exist, since reading drops paths that lead nowhere. Its content is never
    // decoded here.
    std::string Saved(const std::string& name)
    {
        WriteFile(folder / name, "jpeg");
        return (folder / name).string();
    }
    bool Add(const std::string& panorama) { return AddToPanoramaHistory(store, history.string(), panorama); }
    Entries Read() { return ReadPanoramaHistory(store, history.string()); }

    TempDir folder;
    // Built from `folder`, so it must stay declared after it.
    std::filesystem::path history = folder / "data/vistaloom/panoramas";
    platform::PosixFileStore store;
};

TEST_F(HistoryFixture, AddsNewestLastPrivately)
{
    const std::string first = Saved("a-b.jpg");
    const std::string second = Saved("a-b (2).jpg");
    ASSERT_TRUE(Add(first));
    ASSERT_TRUE(Add(second));
    EXPECT_EQ(ReadFile(history), first + "\n" + second + "\n");
    EXPECT_EQ(Read(), (Entries{first, second}));
    EXPECT_EQ(ModeOf(history) & 07777, 0600u);
    EXPECT_EQ(ModeOf(folder / "data") & 07777, 0700u);
    EXPECT_EQ(ModeOf(folder / "data/vistaloom") & 07777, 0700u);
}

TEST_F(HistoryFixture, SkipsAndDropsPanoramasThatAreGone)
{
    const std::string kept = Saved("kept.jpg");
    // Three lines, of which only the middle one names a file: the first path does not exist and
    // the last is the temporary folder itself.
    WriteFile(history, "/no/such/panorama.jpg\n" + kept + "\n" + folder.Path().string() + "\n");
    EXPECT_EQ(Read(), Entries{kept});  // the folder is no panorama either
    const std::string added = Saved("added.jpg");
    ASSERT_TRUE(Add(added));
    EXPECT_EQ(ReadFile(history), kept + "\n" + added + "\n");
}

TEST_F(HistoryFixture, PutsAnOpenHistoryBackToPrivate)
{
    WriteFile(history, "");
    // Sets the mode outright, so the test starts from 0644 whatever the umask is.
    chmod(history.c_str(), 0644);
    ASSERT_TRUE(Add(Saved("a.jpg")));
    EXPECT_EQ(ModeOf(history) & 07777, 0600u);
}

// A link in the history's place is not followed: not read, and replaced itself, its target kept.
TEST_F(HistoryFixture, ReplacesALinkNotItsTarget)
{
    const std::string other = Saved("other.jpg");
    const std::filesystem::path target = folder / "someone-elses-file";
    WriteFile(target, other + "\n");
    // create_symlink makes no parent folders, so they must exist first.
    std::filesystem::create_directories(history.parent_path());
    std::filesystem::create_symlink(target, history);
    EXPECT_EQ(Read(), Entries{});
    const std::string added = Saved("added.jpg");
    ASSERT_TRUE(Add(added));
    EXPECT_TRUE(S_ISREG(ModeOf(history)));
    EXPECT_EQ(ReadFile(history), added + "\n");
    EXPECT_EQ(ReadFile(target), other + "\n");
}

// Bad history files cost a bounded read at most, and the next addition repairs them.
TEST_F(HistoryFixture, RepairsAHistoryItCannotRead)
{
    const std::string kept = Saved("kept.jpg");
    // Each row puts something else in the history's place and gives what reading returns. The
    // oversized row loses even its good first line, while the binary row loses only its bad lines
    // and keeps `kept`.
    const struct {
        const char* name;
        std::function<void()> make;
        Entries read;
    } rows[] = {
        {"Fifo", [&] { ASSERT_EQ(mkfifo(history.c_str(), 0600), 0); }, {}},
        {"LargerThanAHistoryCanBe",
         [&] { WriteFile(history, kept + "\n" + std::string(protocol::kMaxPanoramaHistoryBytes, '/')); }, {}},
        {"BinaryWithNulAndOverlongLines",
         [&] { WriteFile(history, std::string("\0\x89\xff\n", 4) + std::string(70000, 'x') + "\n" + kept + "\n"); },
         {kept}},
        {"Folder", [&] { std::filesystem::create_directory(history); }, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears what the previous row left, as mkfifo and create_directory need the name to be
        // free.
        std::filesystem::remove_all(folder / "data");
        std::filesystem::create_directories(history.parent_path());
        row.make();
        EXPECT_EQ(Read(), row.read);
        const std::string added = Saved("added.jpg");
        if (std::filesystem::is_directory(history)) {
            EXPECT_FALSE(Add(added));  // a folder is never removed
            continue;
        }
        ASSERT_TRUE(Add(added));
        EXPECT_TRUE(S_ISREG(ModeOf(history)));
        // Whatever could be read survives the addition. Where nothing could be, the new list holds
        // the added panorama alone.
        EXPECT_EQ(Read(), row.read.empty() ? Entries{added} : (Entries{kept, added}));
    }
}

// The real store, with `swap` run just before each replacement: another user's move between the
// folder's check and the write.
class SwappingStore : public platform::PosixFileStore {
public:
    bool ReplaceWhole(const std::string& path, std::string_view contents) override
    {
        swap();
        return PosixFileStore::ReplaceWhole(path, contents);
    }
    bool ReplaceWholeIn(const platform::CheckedFolder& folder, const std::string& name, std::string_view contents,
                        unsigned permissions) override
    {
        swap();
        return PosixFileStore::ReplaceWholeIn(folder, name, contents, permissions);
    }
    std::function<void()> swap;
};

// A link renamed over the history, or over its folder, once the folder is checked: the write lands
// in the folder that was checked, and the link's target keeps its bytes.
TEST_F(HistoryFixture, ALinkSwappedInBeforeTheWriteIsNeverFollowed)
{
    const std::filesystem::path victim = folder / "victim";
    const std::filesystem::path elsewhere = folder / "elsewhere";
    const std::filesystem::path moved = folder / "moved-away";
    const struct {
        const char* name;
        std::function<void()> swap;
        std::filesystem::path written;  // where the history ends up
    } rows[] = {
        {"OverTheHistory",
         [&] {
             std::filesystem::create_symlink(victim, folder / "planted");
             std::filesystem::rename(folder / "planted", history);
         },
         history},
        {"OverItsFolder",
         [&] {
             std::filesystem::rename(history.parent_path(), moved);
             std::filesystem::create_directory_symlink(elsewhere, history.parent_path());
         },
         moved / "panoramas"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(folder / "data");
        std::filesystem::remove_all(moved);
        std::filesystem::remove_all(elsewhere);
        std::filesystem::create_directory(elsewhere);
        WriteFile(victim, "the user's own file\n");
        SwappingStore swapping;
        swapping.swap = row.swap;
        const std::string added = Saved("added.jpg");
        ASSERT_TRUE(AddToPanoramaHistory(swapping, history.string(), added));
        EXPECT_EQ(ReadFile(victim), "the user's own file\n");
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
        EXPECT_FALSE(std::filesystem::is_symlink(row.written));
        EXPECT_EQ(ReadFile(row.written), added + "\n");
        EXPECT_EQ(ModeOf(row.written) & 07777, 0600u);
    }
}

// The data folder must be the user's and closed to other writers; the history's own folder too.
TEST_F(HistoryFixture, RefusesFoldersThatOthersControl)
{
    const std::string added = Saved("added.jpg");
    std::filesystem::create_directories(history.parent_path());
    chmod((folder / "data").c_str(), 0777);
    EXPECT_FALSE(Add(added));
    EXPECT_FALSE(std::filesystem::exists(history));
    chmod((folder / "data").c_str(), 0755);
    // The history's own folder is taken back from others.
    chmod(history.parent_path().c_str(), 0777);
    ASSERT_TRUE(Add(added));
    EXPECT_EQ(ModeOf(history.parent_path()) & 07777, 0700u);
    // A link in place of the history's folder, even to one of the user's, is not followed.
    std::filesystem::remove_all(history.parent_path());
    std::filesystem::create_directory(folder / "elsewhere");
    std::filesystem::create_directory_symlink(folder / "elsewhere", history.parent_path());
    EXPECT_FALSE(Add(added));
    EXPECT_TRUE(std::filesystem::is_empty(folder / "elsewhere"));
    std::filesystem::remove(history.parent_path());
    // Another user's folder (root can make one).
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make a folder of another user";
    std::filesystem::create_directory(history.parent_path());
    ASSERT_EQ(chown(history.parent_path().c_str(), 65534, 65534), 0);
    EXPECT_FALSE(Add(added));
    EXPECT_TRUE(std::filesystem::is_empty(history.parent_path()));
}

TEST(PanoramaHistoryFile, LivesInTheUsersDataFolder)
{
    using testing_support::ScopedEnvironmentVariable;
    ScopedEnvironmentVariable home("HOME", "/home/ann");
    {
        ScopedEnvironmentVariable data("XDG_DATA_HOME", "/data/ann");
        EXPECT_EQ(companions::PanoramaHistoryPath(), "/data/ann/vistaloom/panoramas");
    }
    for (const std::optional<std::string>& unusable : {std::optional<std::string>(), {""}, {"relative/data"}}) {
        ScopedEnvironmentVariable data("XDG_DATA_HOME", unusable);
        EXPECT_EQ(companions::PanoramaHistoryPath(), "/home/ann/.local/share/vistaloom/panoramas");
    }
}

TEST(PanoramaHistoryFile, FalseWhenItCannotBeStored)
{
    TempDir folder;
    WriteFile(folder / "file", "");
    testing_support::FakeFileStore refusing;
    // The path used with this store is a good one, so the false result can come only from the
    // refused replacement.
    refusing.m_bRefuseReplacements = true;
    platform::PosixFileStore store;
    EXPECT_FALSE(AddToPanoramaHistory(store, "", "/p/a.jpg"));
    EXPECT_FALSE(AddToPanoramaHistory(store, "relative/panoramas", "/p/a.jpg"));
    // A file where a folder must be.
    EXPECT_FALSE(AddToPanoramaHistory(store, (folder / "file/vistaloom/panoramas").string(), "/p/a.jpg"));
    EXPECT_FALSE(AddToPanoramaHistory(refusing, (folder / "panoramas").string(), "/p/a.jpg"));
}

}  // namespace
