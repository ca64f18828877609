// The file store: what it refuses to read, and replacements that leave the old file or the new one,
// never a part, a wider mode or a temporary file that nobody removes.
#include "platform/FileStore.h"
#include "platform/UserFolders.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <filesystem>

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Gives each test a store and a fresh folder. Most tests work on the one file called Name() and
// then compare the whole listing, so that a forgotten temporary file shows up as an extra entry.
class FileStoreTest : public testing::Test {
protected:
    std::string Name() const { return (m_dir / "configImage.ini").string(); }
    std::vector<std::string> Listing() const
    {
        std::vector<std::string> names;
        // The iterator also yields names that begin with a dot, as the store's temporaries do. Its
        // order is unspecified, hence the sort before any comparison.
        for (const auto& entry : fs::directory_iterator(m_dir.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Uses lstat, so a link reports its own bits and not its target's. A missing file gives 0,
    // which no test expects as a mode.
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
    // The limit is inclusive: five bytes pass a limit of 5. The row OneByteTooLong below has six
    // bytes for the same limit and is refused.
    ASSERT_TRUE(m_store.ReadRegularFile(Name(), 5, contents));
    EXPECT_EQ(contents, "12345");

    fs::create_symlink("configImage.ini", m_dir / "link.ini");
    // Emptied so that the text of the first read cannot make the second comparison pass.
    contents.clear();
    ASSERT_TRUE(m_store.ReadRegularFile((m_dir / "link.ini").string(), 5, contents));
    EXPECT_EQ(contents, "12345");
}

// A start of a file, and the stamp that tells its versions apart.
TEST_F(FileStoreTest, ReadsTheStartAndTheStampOfTheFileRead)
{
    WriteFile(Name(), "12345");
    std::string contents;
    platform::FileStamp first;
    ASSERT_TRUE(m_store.ReadFileStart(Name(), 3, contents, first));
    EXPECT_EQ(contents, "123");
    EXPECT_EQ(first.size, 5u);
    // Unlike ReadRegularFile, a limit here cuts the text and refuses nothing: 3 gives "123", 100
    // gives all five bytes, and the stamp's size is 5 even for the short read.
    ASSERT_TRUE(m_store.ReadFileStart(Name(), 100, contents, first));
    EXPECT_EQ(contents, "12345");

    // The same bytes written again as a new file: another stamp.
    ASSERT_TRUE(m_store.ReplaceWhole(Name(), "12345"));
    platform::FileStamp second;
    // A limit of 0 reads no text but still fills the stamp, which is enough to ask whether the
    // file has changed.
    ASSERT_TRUE(m_store.ReadFileStart(Name(), 0, contents, second));
    EXPECT_TRUE(contents.empty());
    // Both versions are five bytes long with the same text, so a stamp made of size or contents
    // alone would fail here.
    EXPECT_NE(first, second);
    platform::FileStamp again;
    ASSERT_TRUE(m_store.ReadFileStart(Name(), 0, contents, again));
    EXPECT_EQ(second, again);

    // With a FIFO under the name the call must return false at once, without waiting for a writer
    // and without touching the caller's string.
    fs::remove(Name());
    mkfifo(Name().c_str(), 0600);
    contents = "kept";
    EXPECT_FALSE(m_store.ReadFileStart(Name(), 10, contents, again));
    EXPECT_EQ(contents, "kept");
}

struct RefusedRead {
    const char* name;
    // Makes the thing at `path` (in a fresh folder) and says how large a read may be.
    void (*make)(const std::string& path);
    // The limit is 100 where the thing is refused for what it is. A smaller one marks a regular
    // file that is refused for its length alone, and OpenRegularFileRefusesItToo relies on that
    // difference.
    std::size_t maxSize;
};

// GoogleTest finds this function by the parameter's type and prints the row's name with a failure,
// in place of the bytes of the struct.
void PrintTo(const RefusedRead& c, std::ostream* out)
{
    *out << c.name;
}

// Device is reached through a link to /dev/zero, which never ends, so the refusal must come from
// the file's type and not from reading until the limit. BrokenLink exists as an entry but leads
// nowhere.
const RefusedRead kRefusedReads[] = {
    {"Missing", [](const std::string&) {}, 100},
    {"Folder", [](const std::string& path) { fs::create_directory(path); }, 100},
    // Opening a FIFO that nobody writes must not block.
    {"Fifo", [](const std::string& path) { mkfifo(path.c_str(), 0600); }, 100},
    {"Device", [](const std::string& path) { fs::create_symlink("/dev/zero", path); }, 100},
    {"OneByteTooLong", [](const std::string& path) { WriteFile(path, "123456"); }, 5},
    {"BrokenLink", [](const std::string& path) { fs::create_symlink("nowhere", path); }, 100},
};

// FileStoreTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RefusedReadTest : public FileStoreTest, public testing::WithParamInterface<RefusedRead> { };

TEST_P(RefusedReadTest, FailsAndLeavesTheContents)
{
    GetParam().make(Name());
    // The string starts with text, so that a read which clears or partly fills it before failing
    // is noticed.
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
    // OpenRegularFile takes no size limit, so the file that was only too long must open. That is
    // the row with maxSize 5; the rows with 100 must stay closed.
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
    // A FIFO must not block the open, but whoever reads the descriptor afterwards expects ordinary
    // blocking reads, so the flag may not remain set.
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    // Close-on-exec keeps the descriptor from leaking into programs that this process starts.
    EXPECT_NE(fcntl(fd.Get(), F_GETFD) & FD_CLOEXEC, 0);
    // Moved, the descriptor has one owner.
    platform::FileDescriptor moved = std::move(fd);
    // The source of the move must give its descriptor up. With two owners the number would be
    // closed twice, the second time perhaps under another file that had got it since.
    EXPECT_FALSE(fd.IsOpen());
    EXPECT_TRUE(moved.IsOpen());

    // kRefuse turns down a link even when it leads to a regular file; the next line opens the same
    // file by its own name under the same policy.
    EXPECT_FALSE(platform::OpenRegularFile((m_dir / "link.ini").string(), size, platform::LinkPolicy::kRefuse).IsOpen());
    EXPECT_TRUE(platform::OpenRegularFile(Name(), size, platform::LinkPolicy::kRefuse).IsOpen());
}

// --- Replacing -----------------------------------------------------------------------------

TEST_F(FileStoreTest, CreatesOrReplacesAndLeavesNoTemporaryFile)
{
    // The first text is the longer one, so bytes left over from it would show if the second were
    // written over it in place.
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
        // A mask of 077 would cut a newly created file of mode 0664 down to 0600, so the store has
        // to set the bits itself and cannot leave them to the creation.
        const mode_t savedMask = umask(077);
        const bool replaced = m_store.ReplaceWhole(Name(), "y");
        // The mask belongs to the whole process. It is put back before the assertion, which would
        // leave the test function early on failure.
        umask(savedMask);
        ASSERT_TRUE(replaced);
        EXPECT_EQ(Mode(Name()), mode) << std::oct << mode;
    }
}

TEST_F(FileStoreTest, SymbolicLinkStaysALinkAndItsTargetChanges)
{
    WriteFile(m_dir / "real.ini", "x");
    fs::create_symlink("real.ini", Name());
    // Renaming a new file over Name() would turn the link into a regular file. The replacement has
    // to reach real.ini, and the listing shows that no temporary stays beside either of them.
    ASSERT_TRUE(m_store.ReplaceWhole(Name(), "y"));
    EXPECT_TRUE(fs::is_symlink(Name()));
    EXPECT_EQ(ReadFile(m_dir / "real.ini"), "y");
    EXPECT_EQ(Listing(), (std::vector<std::string>{"configImage.ini", "real.ini"}));
}

TEST_F(FileStoreTest, RefusesWhatItMustNotReplace)
{
    // The cases are an empty path, a parent folder that is missing and must not be created, a
    // folder and a FIFO. The listing at the end covers them all: whatever stood at the name is
    // still there, alone.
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
    // The folder is still writable, so a rename over the file would succeed. The store must look
    // at the file's own permission to honour its protection.
    fs::permissions(Name(), fs::perms::owner_read);
    EXPECT_FALSE(m_store.ReplaceWhole(Name(), "after"));
    // The file becomes writable again before the folder is closed to writing, so that the second
    // refusal can only come from the folder.
    fs::permissions(Name(), fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(m_dir.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(m_store.ReplaceWhole(Name(), "after"));
    // Restored before the checks, and so that the temporary folder can be cleared away afterwards.
    fs::permissions(m_dir.Path(), fs::perms::owner_all);
    EXPECT_EQ(ReadFile(Name()), "before");
    EXPECT_EQ(Listing(), std::vector<std::string>{"configImage.ini"});
}

// Runs `work` in a child process whose files may not grow past 1000 bytes; its pid once SIGXFSZ has
// killed it, or -1 when it ended otherwise.
pid_t KilledByTheFileSizeLimit(const std::function<void()>& work)
{
    const pid_t child = fork();
    if (child == 0) {
        // An ignored signal stays ignored across fork, and the write would then fail with EFBIG.
        // The default action is needed to kill the process in the middle of its work.
        signal(SIGXFSZ, SIG_DFL);
        // The default action of SIGXFSZ also dumps core, which a limit of zero prevents.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        const rlimit small{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &small);
        work();
        // Reached when `work` never hit the limit. _exit skips the exit handlers and buffered
        // output that the child inherited from the test program, and the parent sees a normal end
        // and returns -1.
        _exit(0);
    }
    int status = 0;
    // Any other end gives -1, so a caller that asserts a pid above 0 knows that the process really
    // died at the limit and was waited for.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFSIGNALED(status) || WTERMSIG(status) != SIGXFSZ)
        return -1;
    return child;
}

// A process killed half-way through a replacement (here by the file size limit's SIGXFSZ): its
// temporary file never had more permission bits than the file it was to replace, and the next
// replacement removes it.
TEST_F(FileStoreTest, KilledReplacementLeavesAPrivateTemporaryThatTheNextOneRemoves)
{
    WriteFile(Name(), "before");
    ASSERT_EQ(chmod(Name().c_str(), 0600), 0);
    const pid_t child = KilledByTheFileSizeLimit([this] {
        // Under this mask a file created with the usual 0666 would be 0644 and readable by others.
        // The 0600 found below must therefore come from the store.
        umask(022);
        platform::PosixFileStore store;
        // 8192 bytes against a limit of 1000: the process dies while writing the temporary, before
        // the new file can take the name.
        store.ReplaceWhole(Name(), std::string(8192, 'x'));
    });
    ASSERT_GT(child, 0);

    const std::vector<std::string> left = Listing();
    ASSERT_EQ(left.size(), 2u);
    // A dot sorts before the letter c, so the hidden temporary is the first entry and
    // configImage.ini the second.
    const std::string temporary = left[0];
    // The name carries the pid of the writer, by which a later replacement can tell that the
    // writer has ended.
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
    // The child ends at once and waitpid collects it, so no zombie keeps the pid in existence. The
    // tests put this pid into temporary names that have to count as stale.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// A file replaced in a held folder (the history, a thumbnail) is replaced under its own name with
// exactly the permissions asked for: a link in its place is replaced, not followed, a folder never,
// and stale temporaries go as for ReplaceWhole.
TEST_F(FileStoreTest, ReplacementInAHeldFolderReplacesTheNameItself)
{
    const platform::CheckedFolder folder = platform::OpenPrivateFolder(m_dir.Path().string(), "");
    ASSERT_TRUE(folder.IsOpen());
    // Gives the three ways of replacing one signature, so that the same checks run on each. The
    // first two are handed the held folder and a bare name, the last one a whole path.
    const struct {
        const char* name;
        std::function<bool(const std::string& name, std::string_view contents, unsigned permissions)> replace;
    } ways[] = {
        {"Synced", [&](const std::string& name, std::string_view contents, unsigned permissions) {
             return m_store.ReplaceWholeIn(folder, name, contents, permissions);
         }},
        {"Disposable", [&](const std::string& name, std::string_view contents, unsigned permissions) {
             return platform::ReplaceDisposable(folder, name, contents, permissions);
         }},
        {"DisposableByPath", [&](const std::string& name, std::string_view contents, unsigned permissions) {
             // These names are turned down in the lambda because, once joined to the folder, they
             // would mean the folder itself or a place outside or below it. The name "folder" is
             // passed on, so the function has to refuse that one itself.
             return !name.empty() && name != "a/b" && name != "." && name != ".."
                 && platform::ReplaceDisposable((m_dir / name).string(), contents, permissions);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // Clears the entry left by the way before; on the first round there is none, and remove
        // just reports that.
        fs::remove(Name());
        WriteFile(m_dir / "target.ini", "target");
        fs::create_symlink("target.ini", Name());
        // Has the form of a temporary for this very file, from a process that has ended, so the
        // replacement has to clear it away. The listing below shows whether it did.
        const std::string stale = ".configImage.ini." + std::to_string(EndedProcess()) + ".1.0.tmp";
        WriteFile(m_dir / stale, "left over");
        // Would cut the requested 0640 to 0600 if the permissions were only given at creation.
        const mode_t mask = umask(077);
        const bool replaced = way.replace("configImage.ini", "entry", 0640);
        umask(mask);
        ASSERT_TRUE(replaced);
        // The opposite of ReplaceWhole on a link: the entry itself becomes a regular file, and
        // target.ini keeps its text.
        EXPECT_FALSE(fs::is_symlink(Name()));
        EXPECT_EQ(ReadFile(Name()), "entry");
        EXPECT_EQ(ReadFile(m_dir / "target.ini"), "target");
        EXPECT_EQ(Mode(Name()), 0640u);
        EXPECT_EQ(Listing(), (std::vector<std::string>{"configImage.ini", "target.ini"}));

        fs::create_directory(m_dir / "folder");
        for (const char* name : {"", ".", "..", "a/b", "folder"})
            EXPECT_FALSE(way.replace(name, "entry", 0600)) << name;
        EXPECT_TRUE(fs::is_directory(m_dir / "folder"));
        // A default CheckedFolder holds no open folder, so there is nowhere to write and the call
        // must fail.
        EXPECT_FALSE(platform::ReplaceDisposable(platform::CheckedFolder(), "x", "entry", 0600));
        // Removed so that the next round can make it again and the listing holds only the two
        // files.
        fs::remove(m_dir / "folder");
        EXPECT_EQ(Listing(), (std::vector<std::string>{"configImage.ini", "target.ini"}));
    }
}

TEST_F(FileStoreTest, OnlyTemporariesOfEndedProcessesForThisFileAreRemoved)
{
    const std::string dead = std::to_string(EndedProcess());
    // The parent of the test program is another process that is running now, so a temporary with
    // its pid must be taken for one still in use.
    const std::string alive = std::to_string(getppid());
    struct Case {
        std::string name;
        bool removed;
    };
    // A name is removed only if it is a dot, the file's name, the pid of an ended process, exactly
    // two more numbers and .tmp. So with the dead pid .9.17.tmp goes, while .123.tmp has one
    // number too few and .1.2.3.tmp one too many, and both stay.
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
    // The name fits the pattern and the pid is dead, so only the entry's type can save it from
    // removal.
    fs::create_symlink("configImage.ini", m_dir / link);

    ASSERT_TRUE(m_store.ReplaceWhole(Name(), "x"));
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(m_dir / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_symlink(m_dir / link));
}

}  // namespace

// --- New files that never replace one ------------------------------------------------------

class PublishTest : public FileStoreTest {
protected:
    // The source lies in a folder of its own, so the listing of m_dir shows published files and
    // leftovers only. Its first three bytes stand apart from the rest so that an offset of 3 can
    // skip them.
    void SetUp() override
    {
        m_source = (m_work / "made.jpg").string();
        WriteFile(m_source, "SOIpixels");
    }
    // The names offered in turn: 1 gives pano.jpg, 2 gives "pano (2).jpg". The store decides how
    // far to count.
    static std::string Numbered(int number)
    {
        return number == 1 ? "pano.jpg" : "pano (" + std::to_string(number) + ").jpg";
    }
    // Writes HEAD and then the source from byte 3 on: "SOIpixels" loses "SOI", and the published
    // file reads "HEADpixels".
    platform::Publication Publish(const std::string& folder, int maxNames = 10)
    {
        return m_store.PublishNew(folder, Numbered, maxNames, "HEAD", m_source, 3);
    }

    TempDir m_work;
    std::string m_source;
};

TEST_F(PublishTest, WritesHeadAndSourceTailUnderTheFirstFreeName)
{
    WriteFile(m_dir / "pano.jpg", "theirs");
    const auto first = Publish(m_dir.Path().string());
    EXPECT_EQ(first.path, (m_dir / "pano (2).jpg").string());
    // A slash at the end of the folder must not appear twice in the returned path, which is
    // compared as text.
    const auto second = Publish(m_dir.Path().string() + "/");
    EXPECT_EQ(second.path, (m_dir / "pano (3).jpg").string());
    EXPECT_EQ(ReadFile(m_dir / "pano.jpg"), "theirs");
    EXPECT_EQ(ReadFile(first.path), "HEADpixels");
    EXPECT_EQ(ReadFile(second.path), "HEADpixels");
    EXPECT_EQ(Listing(), (std::vector<std::string>{"pano (2).jpg", "pano (3).jpg", "pano.jpg"}));
}

// A file that appears under the chosen name just before the new one takes it is kept.
TEST_F(PublishTest, NameTakenMeanwhileIsNeverReplaced)
{
    // The file appears while the store is asking for the name, after any look at the folder it
    // took beforehand. Only a step that itself fails when the name exists can keep it, and the
    // store must then go on to number 2.
    const auto racing = [this](int number) {
        if (number == 1)
            WriteFile(m_dir / "pano.jpg", "arrived meanwhile");
        return Numbered(number);
    };
    // With an empty head and an offset of 0 the published file is a plain copy of the source.
    const auto published = m_store.PublishNew(m_dir.Path().string(), racing, 10, {}, m_source, 0);
    EXPECT_EQ(published.path, (m_dir / "pano (2).jpg").string());
    EXPECT_EQ(ReadFile(m_dir / "pano.jpg"), "arrived meanwhile");
    EXPECT_EQ(ReadFile(published.path), "SOIpixels");
}

TEST_F(PublishTest, FailuresLeaveNothingBehind)
{
    WriteFile(m_dir / "pano.jpg", "1");
    WriteFile(m_dir / "pano (2).jpg", "2");
    // Two names allowed and both taken: the search ends with EEXIST and must not try a third.
    const auto allTaken = Publish(m_dir.Path().string(), 2);
    EXPECT_TRUE(allTaken.path.empty());
    EXPECT_EQ(allTaken.error, EEXIST);
    EXPECT_EQ(ReadFile(m_dir / "pano.jpg"), "1");

    const auto noSource = m_store.PublishNew(m_dir.Path().string(), Numbered, 10, {}, m_source + ".gone", 0);
    EXPECT_TRUE(noSource.path.empty());
    EXPECT_NE(noSource.error, 0);
    EXPECT_TRUE(Publish((m_dir / "missing").string()).path.empty());
    EXPECT_EQ(Listing(), (std::vector<std::string>{"pano (2).jpg", "pano.jpg"}));
}

// Another user's folder (root's, or as root one given away), also through a link of ours, is never
// written through, whatever its mode.
TEST_F(PublishTest, ForeignFolderIsRefused)
{
    const fs::path theirs = m_dir / "theirs";
    // Root can write anywhere, so the folder is given to another owner and opened to everyone; a
    // refusal then can only come from the ownership. Other users cannot give files away, and the
    // root folder serves as the foreign one for them.
    if (geteuid() == 0) {
        fs::create_directory(theirs);
        fs::permissions(theirs, fs::perms::all);
        ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    } else {
        fs::create_directory_symlink("/", theirs);
    }
    fs::create_directory_symlink("theirs", m_dir / "link");
    EXPECT_EQ(Publish(theirs.string()).error, EACCES);
    EXPECT_EQ(Publish((m_dir / "link").string()).error, EACCES);
    // Without root, the name leads to the system's root folder, which is not empty, so emptiness
    // is only demanded of the folder made above.
    EXPECT_TRUE(fs::is_empty(theirs) || geteuid() != 0);
}

TEST_F(PublishTest, ReadOnlyFolderIsRefused)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    fs::permissions(m_dir.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    const auto readOnly = Publish(m_dir.Path().string());
    // Opened again before the checks, since cleaning up needs a writable folder even when one of
    // them fails.
    fs::permissions(m_dir.Path(), fs::perms::owner_all);
    EXPECT_TRUE(readOnly.path.empty());
    EXPECT_EQ(readOnly.error, EACCES);
    EXPECT_TRUE(Listing().empty());
}

// A process killed while writing leaves only a hidden temporary, never a file under a final name,
// and the next publication in that folder removes it.
TEST_F(PublishTest, KilledPublicationLeavesATemporaryThatTheNextOneRemoves)
{
    // The source now exceeds the limit of 1000 bytes, so the child dies while copying it.
    WriteFile(m_source, std::string(8192, 'x'));
    const pid_t child = KilledByTheFileSizeLimit([this] { Publish(m_dir.Path().string()); });
    ASSERT_GT(child, 0);
    const std::vector<std::string> left = Listing();
    ASSERT_EQ(left.size(), 1u);
    // The temporary is not named after the photo, as its final name may still change while free
    // names are tried.
    EXPECT_TRUE(left[0].starts_with(".new-file." + std::to_string(child) + ".")) << left[0];

    // The child has ended and been waited for, so its temporary counts as stale and must be gone
    // from the listing below.
    ASSERT_FALSE(Publish(m_dir.Path().string()).path.empty());
    EXPECT_EQ(Listing(), std::vector<std::string>{"pano.jpg"});
}

TEST_F(PublishTest, PutsANewEntryWithAHardLinkOrACopy)
{
    WriteFile(Name(), "old");
    ASSERT_TRUE(m_store.ReplaceEntryWithFile(Name(), m_source));
    EXPECT_EQ(ReadFile(Name()), "SOIpixels");
    struct stat target { };
    struct stat source { };
    ASSERT_EQ(stat(Name().c_str(), &target), 0);
    ASSERT_EQ(stat(m_source.c_str(), &source), 0);
    // Both temporary folders are on one file system: one file, not two.
    EXPECT_EQ(target.st_ino, source.st_ino);
    EXPECT_EQ(Listing(), std::vector<std::string>{"configImage.ini"});

    // A missing source must be noticed before the entry is touched: the name keeps what the first
    // call put there.
    EXPECT_FALSE(m_store.ReplaceEntryWithFile(Name(), m_source + ".gone"));
    EXPECT_EQ(ReadFile(Name()), "SOIpixels");
    EXPECT_EQ(Listing(), std::vector<std::string>{"configImage.ini"});
}

// What stands at the name is replaced as an entry: no link is followed, and a read-only file
// (a panorama its owner protected, reached through its hard link) keeps its bytes.
TEST_F(PublishTest, ReplacesTheEntryNeverWhatItLeadsTo)
{
    // The victims lie outside m_dir, in a place that only the link or hard link at Name() leads
    // to.
    TempDir elsewhere;
    struct Standing {
        const char* name;
        std::function<void(const std::string& at, const fs::path& victim)> make;
    };
    const Standing cases[] = {
        {"link", [](const std::string& at, const fs::path& victim) { fs::create_symlink(victim, at); }},
        {"read-only hard link",
         [](const std::string& at, const fs::path& victim) {
             // A hard link shares the file's mode, so Name() is read-only as well. ReplaceWhole
             // refuses such a file; ReplaceEntryWithFile must succeed, because it changes the
             // folder's entry and not the file.
             fs::permissions(victim, fs::perms::owner_read);
             fs::create_hard_link(victim, at);
         }},
    };
    for (const auto& c : cases) {
        const fs::path victim = elsewhere / (std::string(c.name) + ".bashrc");
        WriteFile(victim, "the user's own");
        // Drops only the entry of the round before; a victim reached through it stays.
        fs::remove(Name());
        c.make(Name(), victim);
        EXPECT_TRUE(m_store.ReplaceEntryWithFile(Name(), m_source)) << c.name;
        EXPECT_EQ(ReadFile(victim), "the user's own") << c.name;
        EXPECT_EQ(ReadFile(Name()), "SOIpixels") << c.name;
        // Looks at the entry without following it, so a link that was kept and led to a regular
        // file would fail.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Name()))) << c.name;
    }
    // A folder is the one thing here that must not give way, and it has to be there still after
    // the refusal.
    fs::remove(Name());
    fs::create_directory(Name());
    EXPECT_FALSE(m_store.ReplaceEntryWithFile(Name(), m_source));
    EXPECT_TRUE(fs::is_directory(Name()));
}
