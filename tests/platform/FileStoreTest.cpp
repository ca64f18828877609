// The file store: what it refuses to read, and replacements that leave the old file or the new one,
// never a part, a wider mode or a temporary file that nobody removes.
#include "platform/FileStore.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

class FileStoreTest : public testing::Test {
protected:
    std::string Name() const { return (m_dir / "configImage.ini").string(); }
    std::vector<std::string> Listing() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static mode_t Mode(const std::string& path)
    {
        struct stat status { };
        return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
    }

    platform::PosixFileStore m_store;
    TempDir m_dir;
};

// --- Reading -------------------------------------------------------------------------------

TEST_F(FileStoreTest, ReadsARegularFileUpToTheLimit)
{
    WriteFile(Name(), "12345");
    std::string contents;
    ASSERT_TRUE(m_store.ReadRegularFile(Name(), 5, contents));
    EXPECT_EQ(contents, "12345");

    fs::create_symlink("configImage.ini", m_dir / "link.ini");
    contents.clear();
    ASSERT_TRUE(m_store.ReadRegularFile((m_dir / "link.ini").string(), 5, contents));
    EXPECT_EQ(contents, "12345");
}

struct RefusedRead {
    const char* name;
    // Makes the thing at `path` (in a fresh folder) and says how large a read may be.
    void (*make)(const std::string& path);
    std::size_t maxSize;
};

void PrintTo(const RefusedRead& c, std::ostream* out)
{
    *out << c.name;
}

const RefusedRead kRefusedReads[] = {
    {"Missing", [](const std::string&) {}, 100},
    {"Folder", [](const std::string& path) { fs::create_directory(path); }, 100},
    // Opening a FIFO that nobody writes must not block.
    {"Fifo", [](const std::string& path) { mkfifo(path.c_str(), 0600); }, 100},
    {"Device", [](const std::string& path) { fs::create_symlink("/dev/zero", path); }, 100},
    {"OneByteTooLong", [](const std::string& path) { WriteFile(path, "123456"); }, 5},
    {"BrokenLink", [](const std::string& path) { fs::create_symlink("nowhere", path); }, 100},
};

class RefusedReadTest : public FileStoreTest, public testing::WithParamInterface<RefusedRead> { };

TEST_P(RefusedReadTest, FailsAndLeavesTheContents)
{
    GetParam().make(Name());
    std::string contents = "before";
    EXPECT_FALSE(m_store.ReadRegularFile(Name(), GetParam().maxSize, contents));
    EXPECT_EQ(contents, "before");
}

// The open that readers share refuses the same things, whatever their size.
TEST_P(RefusedReadTest, OpenRegularFileRefusesItToo)
{
    GetParam().make(Name());
    std::uint64_t size = 7;
    const platform::FileDescriptor fd = platform::OpenRegularFile(Name(), size);
    EXPECT_EQ(fd.IsOpen(), GetParam().maxSize < 100);
}

INSTANTIATE_TEST_SUITE_P(Things, RefusedReadTest, testing::ValuesIn(kRefusedReads),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileStoreTest, OpenRegularFileGivesABlockingDescriptorAndTheSize)
{
    WriteFile(Name(), "12345");
    fs::create_symlink("configImage.ini", m_dir / "link.ini");
    std::uint64_t size = 0;
    platform::FileDescriptor fd = platform::OpenRegularFile((m_dir / "link.ini").string(), size);
    ASSERT_TRUE(fd.IsOpen());
    EXPECT_EQ(size, 5u);
    const int flags = fcntl(fd.Get(), F_GETFL);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(fd.Get(), F_GETFD) & FD_CLOEXEC, 0);
    // Moved, the descriptor has one owner.
    platform::FileDescriptor moved = std::move(fd);
    EXPECT_FALSE(fd.IsOpen());
    EXPECT_TRUE(moved.IsOpen());

    EXPECT_FALSE(platform::OpenRegularFile((m_dir / "link.ini").string(), size, platform::LinkPolicy::kRefuse).IsOpen());
    EXPECT_TRUE(platform::OpenRegularFile(Name(), size, platform::LinkPolicy::kRefuse).IsOpen());
}

// --- Replacing -----------------------------------------------------------------------------

TEST_F(FileStoreTest, CreatesOrReplacesAndLeavesNoTemporaryFile)
{
    ASSERT_TRUE(m_store.ReplaceWhole(Name(), "first, and longer\n"));
    ASSERT_TRUE(m_store.ReplaceWhole(Name(), "second\n"));
    EXPECT_EQ(ReadFile(Name()), "second\n");
    EXPECT_EQ(Listing(), std::vector<std::string>{"configImage.ini"});
}

TEST_F(FileStoreTest, KeepsThePermissionBitsWhateverTheUmask)
{
    for (const mode_t mode : {0600, 0640, 0664}) {
        WriteFile(Name(), "x");
        ASSERT_EQ(chmod(Name().c_str(), mode), 0);
        const mode_t savedMask = umask(077);
        const bool replaced = m_store.ReplaceWhole(Name(), "y");
        umask(savedMask);
        ASSERT_TRUE(replaced);
        EXPECT_EQ(Mode(Name()), mode) << std::oct << mode;
    }
}

TEST_F(FileStoreTest, SymbolicLinkStaysALinkAndItsTargetChanges)
{
    WriteFile(m_dir / "real.ini", "x");
    fs::create_symlink("real.ini", Name());
    ASSERT_TRUE(m_store.ReplaceWhole(Name(), "y"));
    EXPECT_TRUE(fs::is_symlink(Name()));
    EXPECT_EQ(ReadFile(m_dir / "real.ini"), "y");
    EXPECT_EQ(Listing(), (std::vector<std::string>{"configImage.ini", "real.ini"}));
}

TEST_F(FileStoreTest, RefusesWhatItMustNotReplace)
{
    EXPECT_FALSE(m_store.ReplaceWhole("", "x"));
    EXPECT_FALSE(m_store.ReplaceWhole((m_dir / "missing" / "file").string(), "x"));
    fs::create_directory(Name());
    EXPECT_FALSE(m_store.ReplaceWhole(Name(), "x"));
    EXPECT_TRUE(fs::is_directory(Name()));
    fs::remove(Name());
    ASSERT_EQ(mkfifo(Name().c_str(), 0600), 0);
    EXPECT_FALSE(m_store.ReplaceWhole(Name(), "x"));
    EXPECT_TRUE(fs::is_fifo(Name()));
    EXPECT_EQ(Listing(), std::vector<std::string>{"configImage.ini"});
}

TEST_F(FileStoreTest, UnwritableFileOrFolderKeepsTheFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    WriteFile(Name(), "before");
    fs::permissions(Name(), fs::perms::owner_read);
    EXPECT_FALSE(m_store.ReplaceWhole(Name(), "after"));
    fs::permissions(Name(), fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(m_dir.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(m_store.ReplaceWhole(Name(), "after"));
    fs::permissions(m_dir.Path(), fs::perms::owner_all);
    EXPECT_EQ(ReadFile(Name()), "before");
    EXPECT_EQ(Listing(), std::vector<std::string>{"configImage.ini"});
}

// A process killed half-way through a replacement (here by the file size limit's SIGXFSZ): its
// temporary file never had more permission bits than the file it was to replace, and the next
// replacement removes it.
TEST_F(FileStoreTest, KilledReplacementLeavesAPrivateTemporaryThatTheNextOneRemoves)
{
    WriteFile(Name(), "before");
    ASSERT_EQ(chmod(Name().c_str(), 0600), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        umask(022);
        signal(SIGXFSZ, SIG_DFL);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        const rlimit small{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &small);
        platform::PosixFileStore store;
        store.ReplaceWhole(Name(), std::string(8192, 'x'));
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;

    const std::vector<std::string> left = Listing();
    ASSERT_EQ(left.size(), 2u);
    const std::string temporary = left[0];
    EXPECT_TRUE(temporary.starts_with(".configImage.ini." + std::to_string(child) + ".")) << temporary;
    EXPECT_EQ(Mode((m_dir / temporary).string()), 0600u);
    EXPECT_EQ(ReadFile(Name()), "before");

    ASSERT_TRUE(m_store.ReplaceWhole(Name(), "after"));
    EXPECT_EQ(Listing(), std::vector<std::string>{"configImage.ini"});
    EXPECT_EQ(Mode(Name()), 0600u);
}

// The pid of a process that has ended.
pid_t EndedProcess()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// A disposable file (a thumbnail) is replaced under its own name with exactly the permissions
// asked for: a link in its place is replaced, not followed, and stale temporaries go as for
// ReplaceWhole.
TEST_F(FileStoreTest, DisposableReplacementReplacesTheNameItself)
{
    WriteFile(m_dir / "target.ini", "target");
    fs::create_symlink("target.ini", Name());
    const std::string stale = ".configImage.ini." + std::to_string(EndedProcess()) + ".1.0.tmp";
    WriteFile(m_dir / stale, "left over");
    const mode_t mask = umask(077);
    const bool replaced = platform::ReplaceDisposable(Name(), "entry", 0640);
    umask(mask);
    ASSERT_TRUE(replaced);
    EXPECT_FALSE(fs::is_symlink(Name()));
    EXPECT_EQ(ReadFile(Name()), "entry");
    EXPECT_EQ(ReadFile(m_dir / "target.ini"), "target");
    EXPECT_EQ(Mode(Name()), 0640u);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"configImage.ini", "target.ini"}));
    EXPECT_FALSE(platform::ReplaceDisposable("", "entry", 0600));
}

TEST_F(FileStoreTest, OnlyTemporariesOfEndedProcessesForThisFileAreRemoved)
{
    const std::string dead = std::to_string(EndedProcess());
    const std::string alive = std::to_string(getppid());
    struct Case {
        std::string name;
        bool removed;
    };
    const Case cases[] = {
        {".configImage.ini." + dead + ".123.0.tmp", true},
        {".configImage.ini." + dead + ".9.17.tmp", true},
        {".configImage.ini." + alive + ".123.0.tmp", false},  // still being written
        {".configImage.ini." + std::to_string(getpid()) + ".1.0.tmp", false},  // our own
        {".stitch.txt." + dead + ".123.0.tmp", false},  // another file's
        {".configImage.ini.notes.tmp", false},  // not our name
        {".configImage.ini." + dead + ".123.tmp", false},
        {".configImage.ini." + dead + ".1.2.3.tmp", false},
        {".configImage.ini." + dead + ".123.0.tmp.bak", false},
        {"configImage.ini." + dead + ".123.0.tmp", false},
    };
    for (const Case& c : cases)
        WriteFile(m_dir / c.name, "left over");
    // A link with such a name is no temporary of ours.
    const std::string link = ".configImage.ini." + dead + ".5.5.tmp";
    fs::create_symlink("configImage.ini", m_dir / link);

    ASSERT_TRUE(m_store.ReplaceWhole(Name(), "x"));
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(m_dir / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_symlink(m_dir / link));
}

}  // namespace
