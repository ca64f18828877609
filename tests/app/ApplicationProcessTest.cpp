// The built application as a process: start-up without a display, single instance, signals.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::ProgramFolder;
using testing_support::TempDir;

namespace {

class ApplicationProcessTest : public testing::Test {
protected:
    ApplicationProcessTest()
    {
        std::filesystem::permissions(m_runtime.Path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
    }

    // Offscreen, with its own runtime folder so no other run of the tests interferes.
    std::map<std::string, std::string> Environment() const
    {
        return {{"QT_QPA_PLATFORM", "offscreen"},
                {"XDG_RUNTIME_DIR", m_runtime.Path().string()},
                {"QT_LOGGING_RULES", "vistaloom.instance.debug=true"}};
    }

    // Starts the program and waits until it listens as the running instance.
    std::unique_ptr<ChildProcess> StartFirst(const ProgramFolder& folder)
    {
        auto first = std::make_unique<ChildProcess>(folder.Executable(), std::vector<std::string>{}, Environment());
        const bool listening = testing_support::WaitUntil(
            [&] {
                for (const auto& entry : std::filesystem::directory_iterator(m_runtime.Path())) {
                    if (entry.is_socket())
                        return true;
                }
                return false;
            },
            20s);
        EXPECT_TRUE(listening);
        return first;
    }

    TempDir m_runtime;
    ProgramFolder m_folder;
};

TEST_F(ApplicationProcessTest, WithoutADisplayItSaysSoAndExitsWithOne)
{
    ChildProcess child(m_folder.Executable(), {},
                       {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
    EXPECT_EQ(child.Wait(20s), 1);
    const std::string message = child.Stderr();
    EXPECT_NE(message.find("no display"), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
}

TEST_F(ApplicationProcessTest, SecondStartRaisesTheFirstAndExitsWithZero)
{
    const auto first = StartFirst(m_folder);
    ChildProcess second(m_folder.Executable(), {}, Environment());
    EXPECT_EQ(second.Wait(10s), 0);
    EXPECT_TRUE(first->WaitForStderr("raised by a second start", 10s)) << first->Stderr();
    EXPECT_FALSE(first->Wait(0ms).has_value());
}

TEST_F(ApplicationProcessTest, CopyAtAnotherPathIsAnotherInstance)
{
    const auto first = StartFirst(m_folder);
    ProgramFolder otherFolder;
    ChildProcess other(otherFolder.Executable(), {}, Environment());
    EXPECT_FALSE(other.Wait(1500ms).has_value()) << "a copy elsewhere must run on its own";
}

TEST_F(ApplicationProcessTest, TerminationSignalsEndWithZeroAndNextStartRuns)
{
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        const auto first = StartFirst(m_folder);
        first->Signal(signalNumber);
        EXPECT_EQ(first->Wait(20s), 0) << signalNumber;
    }
}

TEST_F(ApplicationProcessTest, CrashedInstanceBlocksNothing)
{
    {
        const auto crashed = StartFirst(m_folder);
        crashed->Signal(SIGKILL);
        EXPECT_EQ(crashed->Wait(10s), 128 + SIGKILL);
    }
    const auto next = StartFirst(m_folder);
    ChildProcess second(m_folder.Executable(), {}, Environment());
    EXPECT_EQ(second.Wait(10s), 0);
    EXPECT_TRUE(next->WaitForStderr("raised by a second start", 10s));
}

}  // namespace
