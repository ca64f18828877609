/*
 * Checks which folder is chosen for a user's runtime files. XDG_RUNTIME_DIR is used when it names
 * a private folder, and a per-user folder under /tmp otherwise. IsPrivateFolder makes that
 * distinction, so it is also tested directly.
 */
#include "platform/RuntimeDir.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

class RuntimeDirTest : public testing::Test {
protected:
    testing_support::ScopedEnvironmentVariable m_xdg{"XDG_RUNTIME_DIR", std::nullopt};
    testing_support::TempDir m_dir;
};

TEST_F(RuntimeDirTest, TakesAPrivateXdgFolder)
{
    fs::permissions(m_dir.Path(), fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", m_dir.Path().c_str(), 1);
    EXPECT_EQ(platform::UserRuntimeDir(), m_dir.Path().string());
}

TEST_F(RuntimeDirTest, RefusesFoldersOthersCanEnterOrLinks)
{
    // Search permission for others is enough to refuse: mode 0701 fails although nobody else can
    // list or write the folder.
    fs::permissions(m_dir.Path(), fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
    EXPECT_FALSE(platform::IsPrivateFolder(m_dir.Path()));

    fs::permissions(m_dir.Path(), fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory(m_dir / "real");
    fs::permissions(m_dir / "real", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory_symlink(m_dir / "real", m_dir / "link");
    EXPECT_TRUE(platform::IsPrivateFolder(m_dir / "real"));
    // The link leads to the folder just accepted, so it is refused for being a link.
    EXPECT_FALSE(platform::IsPrivateFolder(m_dir / "link"));
    EXPECT_FALSE(platform::IsPrivateFolder(m_dir / "missing"));
}

TEST_F(RuntimeDirTest, FallsBackToAPrivateTmpFolder)
{
    // Mode 0777 makes the folder named by the variable unacceptable, which forces the fallback.
    fs::permissions(m_dir.Path(), fs::perms::all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", m_dir.Path().c_str(), 1);
    const std::string dir = platform::UserRuntimeDir();
    EXPECT_EQ(dir, "/tmp/vistaloom-" + std::to_string(getuid()));
    EXPECT_TRUE(platform::IsPrivateFolder(dir));
}

}  // namespace
