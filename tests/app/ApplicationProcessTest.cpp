// The built application as a process: start-up without a display, single instance, signals.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::ProgramFolder;

namespace {

class ApplicationProcessTest : public testing::Test {
protected:
    testing_support::ProgramSession m_session;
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
    const auto first = m_session.StartInstance(m_folder);
    ChildProcess second(m_folder.Executable(), {}, m_session.Environment());
    EXPECT_EQ(second.Wait(10s), 0);
    EXPECT_TRUE(first->WaitForStderr("raised by a second start", 10s)) << first->Stderr();
    EXPECT_FALSE(first->Wait(0ms).has_value());
}

TEST_F(ApplicationProcessTest, CopyAtAnotherPathIsAnotherInstance)
{
    const auto first = m_session.StartInstance(m_folder);
    ProgramFolder otherFolder;
    // Comes up as a running instance of its own instead of handing over.
    const auto other = m_session.StartInstance(otherFolder);
    EXPECT_FALSE(first->Wait(0ms).has_value());
    EXPECT_EQ(first->Stderr().find("raised"), std::string::npos);
}

TEST_F(ApplicationProcessTest, TerminationSignalsEndWithZeroAndNextStartRuns)
{
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        const auto first = m_session.StartInstance(m_folder);
        first->Signal(signalNumber);
        EXPECT_EQ(first->Wait(20s), 0) << signalNumber;
    }
}

TEST_F(ApplicationProcessTest, CrashedInstanceBlocksNothing)
{
    {
        const auto crashed = m_session.StartInstance(m_folder);
        crashed->Signal(SIGKILL);
        EXPECT_EQ(crashed->Wait(10s), 128 + SIGKILL);
    }
    const auto next = m_session.StartInstance(m_folder);
    ChildProcess second(m_folder.Executable(), {}, m_session.Environment());
    EXPECT_EQ(second.Wait(10s), 0);
    EXPECT_TRUE(next->WaitForStderr("raised by a second start", 10s));
}

}  // namespace
