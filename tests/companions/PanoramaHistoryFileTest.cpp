/*
 * Runs the panorama history's add and read functions on real files in a temporary folder, checking
 * both the returned list and what lies on disk. The history is text with one panorama path a line,
 * oldest first. Reading skips lines that name no existing file, and adding writes the surviving
 * lines plus the new one as a private file that takes the old one's place. The fixture supplies
 * the folder, a history path whose parents are still missing and a real store, while the last test
 * passes a fake store to make the replacement fail.
 */
#include "companions/history/PanoramaHistoryFile.h"

#include "platform/FileStore.h"
#include "protocol/PanoramaHistory.h"
#include "tests/platform/FakeFileStore.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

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
