// The built program loads its settings at start-up and saves them when it is told to end.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_support::ChildProcess;
using testing_support::ProgramFolder;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

// GoogleTest builds a fresh fixture for each test, so no session or folder object is carried from
// one test to the next.
class SettingsProcessTest : public testing::Test {
protected:
    // Lets the program come up as the running instance, then ends it with SIGTERM.
    void RunAndTerminate()
    {
        // StartInstance comes first because the signal has to reach a program that is already up;
        // an exit code other than 0 fails the test and prints the child's stderr.
        const auto child = m_session.StartInstance(m_folder);
        child->Signal(SIGTERM);
        EXPECT_EQ(child->Wait(20s), 0) << child->Stderr();
    }

    fs::path MainFile() const { return m_folder / "configImage.ini"; }

    testing_support::ProgramSession m_session;
    ProgramFolder m_folder;
};

// The input has neither keys nor leading spaces, so the expected text can only come from the save
// at exit.
TEST_F(SettingsProcessTest, SectionLineOnlyGetsEveryKeyAtExit)
{
    WriteFile(MainFile(), "[AppConfig]\n");
    RunAndTerminate();
    EXPECT_EQ(ReadFile(MainFile()),
              " [AppConfig]\n"
              " m_iMosiacType=0\n"
              " m_strIDCardEXE=/\n"
              " m_bCapSound=1\n"
              " m_iThreshhold=128\n"
              " m_bAutoThresh=1\n"
              " m_iDisplayRatio=0\n"
              " VideoCapInterval=5\n"
              " VideoFileName=/\n");
}

TEST_F(SettingsProcessTest, WithoutTheFileNoneIsCreated)
{
    RunAndTerminate();
    EXPECT_FALSE(fs::exists(MainFile()));
    EXPECT_FALSE(fs::exists(m_folder / "config"));
}

// The child has to end by itself with code 1, so no signal is sent. A save would have added keys,
// so the unchanged text shows that none took place.
TEST_F(SettingsProcessTest, StartWithoutADisplayTouchesNothing)
{
    WriteFile(MainFile(), "[AppConfig]\n");
    ChildProcess child(m_folder.Executable(), {},
                       {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
    EXPECT_EQ(child.Wait(20s), 1);
    EXPECT_EQ(ReadFile(MainFile()), "[AppConfig]\n");
}

}  // namespace
