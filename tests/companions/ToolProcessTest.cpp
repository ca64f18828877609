#include "companions/quiltwise/ToolProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace std::chrono_literals;
using quiltwise::RunTool;
using quiltwise::ToolEnd;
using testing_support::ReadFile;
using testing_support::TempDir;

class ToolProcess : public testing::Test {
protected:
    std::string Log() const { return ReadFile(m_folder / "tool.log").value_or(""); }
    std::string LogPath() const { return (m_folder / "tool.log").string(); }

    TempDir m_folder;
};

TEST_F(ToolProcess, ArgumentsAreNotSplitAndOutputIsLogged)
{
    // A space and a shell character stay one argument: there is no shell between us and the tool.
    const auto outcome
        = RunTool({"/bin/echo", "two words", "$HOME;x"}, quiltwise::EnvironmentWith({}), LogPath(), 10s);
    EXPECT_EQ(outcome.end, ToolEnd::Exited);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(Log(), "two words $HOME;x\n");
}

TEST_F(ToolProcess, GetsTheEnvironmentWithOverrides)
{
    RunTool({"/usr/bin/env"}, quiltwise::EnvironmentWith({"OMP_WAIT_POLICY=PASSIVE"}), LogPath(), 10s);
    EXPECT_NE(Log().find("OMP_WAIT_POLICY=PASSIVE\n"), std::string::npos);
    EXPECT_NE(Log().find("PATH="), std::string::npos);
}

TEST_F(ToolProcess, ExitStatusAndCrashAreTold)
{
    const auto failed = RunTool({"/bin/sh", "-c", "exit 3"}, {}, LogPath(), 10s);
    EXPECT_EQ(failed.end, ToolEnd::Exited);
    EXPECT_EQ(failed.exitStatus, 3);
    EXPECT_EQ(RunTool({"/bin/sh", "-c", "kill -SEGV $$"}, {}, LogPath(), 10s).end, ToolEnd::Crashed);
}

TEST_F(ToolProcess, MissingExecutableIsNotStarted)
{
    EXPECT_EQ(RunTool({(m_folder / "no-such-tool").string()}, {}, LogPath(), 10s).end, ToolEnd::NotStarted);
    // Only an absolute path runs: no search of PATH for a bare name.
    EXPECT_EQ(RunTool({"sh", "-c", "exit 0"}, quiltwise::EnvironmentWith({}), LogPath(), 10s).end,
              ToolEnd::NotStarted);
}

TEST_F(ToolProcess, TimeOutStopsTheToolAndWhatItStarted)
{
    // The tool starts a helper of its own and then waits; both must go.
    const auto pidFile = (m_folder / "helper.pid").string();
    const auto outcome
        = RunTool({"/bin/sh", "-c", "sleep 60 & echo $! > \"$0\"; wait", pidFile}, {}, LogPath(), 300ms);
    EXPECT_EQ(outcome.end, ToolEnd::TimedOut);
    const auto pid = std::stoi(ReadFile(pidFile).value_or("0"));
    ASSERT_GT(pid, 0);
    // The helper was our grandchild: once killed, init reaps it.
    EXPECT_TRUE(testing_support::WaitUntil([pid] { return kill(pid, 0) != 0; }, 5s));
}

}  // namespace
