// The user's folders: where the XDG rules put them, and private folders that are opened only when
// they are plainly the user's, never through a link that someone else could have put there.
#include "platform/UserFolders.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using platform::BaseFolder;
using platform::OpenPrivateFolder;
using testing_support::ScopedEnvironmentVariable;
using testing_support::TempDir;

namespace {

mode_t Mode(const fs::path& path)
{
    struct stat status { };
    return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Makes `path` another user's, as root can; false when this process cannot.
bool GiveAway(const fs::path& path)
{
    return geteuid() == 0 && chown(path.c_str(), 65534, 65534) == 0;
}

// The device and inode of what `fd` holds, and of the folder at `path`.
bool SameFolder(int fd, const fs::path& path)
{
    struct stat held { };
    struct stat named { };
    return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino;
}

// --- XDG base folders ------------------------------------------------------------------------

TEST(XdgBaseFolders, FollowTheVariablesOrTheHome)
{
    ScopedEnvironmentVariable home("HOME", "/home/ann");
    const struct {
        const char* variable;
        platform::XdgBase base;
        const char* fallback;
    } rows[] = {
        {"XDG_DATA_HOME", platform::XdgBase::kData, "/home/ann/.local/share"},
        {"XDG_CACHE_HOME", platform::XdgBase::kCache, "/home/ann/.cache"},
        {"XDG_CONFIG_HOME", platform::XdgBase::kConfig, "/home/ann/.config"},
        {"XDG_RUNTIME_DIR", platform::XdgBase::kRuntime, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.variable);
        {
            ScopedEnvironmentVariable set(row.variable, "/var/ann");
            EXPECT_EQ(platform::XdgBaseFolder(row.base), "/var/ann");
        }
        // Unset, blank or relative: invalid, so the fallback.
        for (const std::optional<std::string>& unusable :
             {std::optional<std::string>(), {""}, {"  "}, {"rel/x"}}) {
            ScopedEnvironmentVariable set(row.variable, unusable);
            EXPECT_EQ(platform::XdgBaseFolder(row.base), row.fallback);
        }
    }
}

struct UserDirsCase {
    const char* name;
    std::string text;
    std::string pictures;
};

class PicturesFolders : public testing::TestWithParam<UserDirsCase> { };

TEST_P(PicturesFolders, ComeFromUserDirs)
{
    EXPECT_EQ(platform::ConfiguredPicturesFolder(GetParam().text, "/home/kai"), GetParam().pictures);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PicturesFolders,
    testing::Values(UserDirsCase{"Missing", "", ""},
                    UserDirsCase{"HomeRelative",
                                 "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
                                 "/home/kai/Bilder"},
                    UserDirsCase{"Absolute", "XDG_PICTURES_DIR=\"/data/photos/\"", "/data/photos"},
                    UserDirsCase{"Escapes", "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\" \\$x\"\n",
                                 "/home/kai/My \"Pics\" $x"},
                    UserDirsCase{"LastCounts", "XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME/b\"\n",
                                 "/home/kai/b"},
                    UserDirsCase{"OtherKeysOnly", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", ""},
                    // Not in the file's form: none.
                    UserDirsCase{"Relative", "XDG_PICTURES_DIR=\"Pictures\"\n", ""},
                    UserDirsCase{"Unclosed", "XDG_PICTURES_DIR=\"$HOME/x\n", ""},
                    UserDirsCase{"OtherVariable", "XDG_PICTURES_DIR=\"$HOMEX/x\"\n", ""},
                    UserDirsCase{"Unquoted", "XDG_PICTURES_DIR=$HOME/x\n", ""},
                    UserDirsCase{"SwitchedOff", "XDG_PICTURES_DIR=\"$HOME/\"\n", ""},
                    UserDirsCase{"Binary", std::string("XDG_PICTURES_DIR=\"/a\0b\"\n\xff\xfe", 27), ""}),
    [](const testing::TestParamInfo<UserDirsCase>& info) { return std::string(info.param.name); });

// --- Private folders -------------------------------------------------------------------------

class PrivateFolders : public testing::Test {
protected:
    TempDir m_dir;
};

TEST_F(PrivateFolders, AreMadeWhenMissingAndHeldOpen)
{
    const fs::path base = m_dir / "data";
    const platform::CheckedFolder folder = OpenPrivateFolder(base.string(), "vistaloom/inner");
    ASSERT_TRUE(folder.IsOpen()) << folder.error;
    EXPECT_EQ(folder.path, (base / "vistaloom/inner").string());
    EXPECT_TRUE(SameFolder(folder.fd.Get(), base / "vistaloom/inner"));
    for (const fs::path& made : {base, base / "vistaloom", base / "vistaloom/inner"})
        EXPECT_EQ(Mode(made), 0700u) << made;
    // Found again as it is, also with nothing below the base.
    EXPECT_TRUE(OpenPrivateFolder(base.string(), "vistaloom/inner").IsOpen());
    EXPECT_TRUE(SameFolder(OpenPrivateFolder(base.string(), "").fd.Get(), base));
    EXPECT_FALSE(OpenPrivateFolder("relative/data", "x").IsOpen());
    EXPECT_FALSE(OpenPrivateFolder(base.string(), "../escape").IsOpen());
}

// The base folder by its rule; what is in the way gives its reason.
TEST_F(PrivateFolders, RefuseABaseThatOthersControl)
{
    const fs::path base = m_dir / "base";
    fs::create_directory(base);
    const struct {
        mode_t mode;
        BaseFolder rule;
        bool opens;
    } rows[] = {
        {0755, BaseFolder::kOwn, true},      {0777, BaseFolder::kOwn, false},
        {0702, BaseFolder::kOwn, false},     {0700, BaseFolder::kPrivate, true},
        {0710, BaseFolder::kPrivate, false}, {01777, BaseFolder::kShared, true},
        {0777, BaseFolder::kShared, false},
    };
    for (const auto& row : rows) {
        chmod(base.c_str(), row.mode);
        const auto folder = OpenPrivateFolder(base.string(), "", {row.rule});
        EXPECT_EQ(folder.IsOpen(), row.opens) << std::oct << row.mode << " rule " << int(row.rule);
        if (!row.opens) {
            EXPECT_EQ(folder.error, EACCES);
        }
    }
    chmod(base.c_str(), 0700);
    testing_support::WriteFile(m_dir / "file", "");
    EXPECT_EQ(OpenPrivateFolder((m_dir / "file").string(), "").error, ENOTDIR);
    EXPECT_EQ(OpenPrivateFolder((m_dir / "file/below").string(), "").error, ENOTDIR);
    if (!GiveAway(base))
        GTEST_SKIP() << "needs root to make a folder of another user";
    EXPECT_EQ(OpenPrivateFolder(base.string(), "").error, EACCES);
    EXPECT_EQ(OpenPrivateFolder(base.string(), "", {BaseFolder::kShared}).IsOpen(), false);
}

// Below the base no link is followed and every folder must be the user's; loose modes are put back
// to 0700 or refused, as asked.
TEST_F(PrivateFolders, BelowTheBaseOnlyTheUsersOwnFolders)
{
    fs::create_directories(m_dir / "base/loose");
    chmod((m_dir / "base/loose").c_str(), 0777);
    EXPECT_EQ(OpenPrivateFolder((m_dir / "base").string(), "loose", {BaseFolder::kOwn, false}).error, EACCES);
    EXPECT_EQ(Mode(m_dir / "base/loose"), 0777u);
    chmod((m_dir / "base/loose").c_str(), 0755);
    EXPECT_TRUE(OpenPrivateFolder((m_dir / "base").string(), "loose", {BaseFolder::kOwn, false}).IsOpen());
    EXPECT_EQ(Mode(m_dir / "base/loose"), 0755u);
    EXPECT_TRUE(OpenPrivateFolder((m_dir / "base").string(), "loose").IsOpen());
    EXPECT_EQ(Mode(m_dir / "base/loose"), 0700u);

    fs::create_directory(m_dir / "elsewhere");
    fs::create_directory_symlink(m_dir / "elsewhere", m_dir / "base/link");
    EXPECT_EQ(OpenPrivateFolder((m_dir / "base").string(), "link").error, EACCES);
    EXPECT_EQ(OpenPrivateFolder((m_dir / "base").string(), "link/x").error, EACCES);
    EXPECT_TRUE(fs::is_empty(m_dir / "elsewhere"));

    if (!GiveAway(m_dir / "base/loose"))
        GTEST_SKIP() << "needs root to make a folder of another user";
    EXPECT_EQ(OpenPrivateFolder((m_dir / "base").string(), "loose").error, EACCES);
}

// On the way to the base a link is followed only where no one else could have put it.
TEST_F(PrivateFolders, OnTheWayLinksOnlyFromFoldersNoOneElseControls)
{
    fs::create_directories(m_dir / "real/data");
    fs::create_directories(m_dir / "trusted");
    fs::create_directory_symlink("../real", m_dir / "trusted/home");
    const auto followed = OpenPrivateFolder((m_dir / "trusted/home/data").string(), "vistaloom");
    ASSERT_TRUE(followed.IsOpen()) << followed.error;
    EXPECT_TRUE(SameFolder(followed.fd.Get(), m_dir / "real/data/vistaloom"));
    // A link to a folder of the user's, as the base itself.
    fs::create_directory_symlink(m_dir / "real/data", m_dir / "trusted/data");
    EXPECT_TRUE(OpenPrivateFolder((m_dir / "trusted/data").string(), "").IsOpen());

    // The same link in a folder that others may write to: it could be theirs.
    fs::create_directories(m_dir / "open");
    fs::create_directory_symlink("../real", m_dir / "open/home");
    chmod((m_dir / "open").c_str(), 0777);
    EXPECT_EQ(OpenPrivateFolder((m_dir / "open/home/data").string(), "").error, EACCES);

    // Links that loop end.
    fs::create_directory_symlink("loop", m_dir / "trusted/loop");
    EXPECT_FALSE(OpenPrivateFolder((m_dir / "trusted/loop").string(), "").IsOpen());
}

// Once open, the folder is what its descriptor holds, whatever is renamed over its path.
TEST_F(PrivateFolders, TheDescriptorOutlivesASwap)
{
    const auto folder = OpenPrivateFolder((m_dir / "data").string(), "vistaloom");
    ASSERT_TRUE(folder.IsOpen());
    fs::rename(m_dir / "data/vistaloom", m_dir / "data/moved");
    fs::create_directory(m_dir / "elsewhere");
    fs::create_directory_symlink(m_dir / "elsewhere", m_dir / "data/vistaloom");
    const int fd = openat(folder.fd.Get(), "written", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_TRUE(fs::exists(m_dir / "data/moved/written"));
    EXPECT_TRUE(fs::is_empty(m_dir / "elsewhere"));
}

// --- The runtime folder ----------------------------------------------------------------------

class RuntimeDirTest : public testing::Test {
protected:
    ScopedEnvironmentVariable m_xdg{"XDG_RUNTIME_DIR", std::nullopt};
    TempDir m_dir;
};

TEST_F(RuntimeDirTest, TakesAPrivateXdgFolder)
{
    fs::permissions(m_dir.Path(), fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", m_dir.Path().c_str(), 1);
    EXPECT_EQ(platform::UserRuntimeDir(), m_dir.Path().string());
}

TEST_F(RuntimeDirTest, FallsBackToAPrivateTmpFolder)
{
    // Others may enter it.
    fs::permissions(m_dir.Path(), fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", m_dir.Path().c_str(), 1);
    const std::string dir = platform::UserRuntimeDir();
    EXPECT_EQ(dir, "/tmp/vistaloom-" + std::to_string(getuid()));
    EXPECT_EQ(Mode(dir), 0700u);
}

}  // namespace
