#include "platform/Process.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <stop_token>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using platform::ProcessEnd;
using testing_support::ReadFile;
using testing_support::TempDir;

class RunWithTimeout : public testing::Test {
protected:
    platform::ProcessOutcome Run(std::vector<std::string> arguments, std::chrono::milliseconds timeout = 10s,
                                 std::optional<std::vector<std::string>> environment = {})
    {
        platform::LaunchOptions options;
        options.arguments = std::move(arguments);
        options.environment = std::move(environment);
        options.outputLog = LogPath();
        options.addressSpaceLimit = m_addressSpaceLimit;
        return platform::RunWithTimeout(options, timeout);
    }
    std::string Log() const { return ReadFile(m_folder / "tool.log").value_or(""); }
    std::string LogPath() const { return (m_folder / "tool.log").string(); }

    TempDir m_folder;
    std::uint64_t m_addressSpaceLimit = 0;
};

TEST_F(RunWithTimeout, ArgumentsAreNotSplitAndOutputIsLogged)
{
    // A space and a shell character stay one argument: there is no shell between us and the tool.
    const auto outcome = Run({"/bin/echo", "two words", "$HOME;x"});
    EXPECT_EQ(outcome.end, ProcessEnd::Exited);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(Log(), "two words $HOME;x\n");
}

TEST_F(RunWithTimeout, GetsTheEnvironmentWithOverrides)
{
    Run({"/usr/bin/env"}, 10s, platform::EnvironmentWith({"OMP_WAIT_POLICY=PASSIVE"}));
    EXPECT_NE(Log().find("OMP_WAIT_POLICY=PASSIVE\n"), std::string::npos);
    EXPECT_NE(Log().find("PATH="), std::string::npos);
}

TEST_F(RunWithTimeout, ExitStatusAndCrashAreTold)
{
    const auto failed = Run({"/bin/sh", "-c", "exit 3"});
    EXPECT_EQ(failed.end, ProcessEnd::Exited);
    EXPECT_EQ(failed.exitStatus, 3);
    const auto crashed = Run({"/bin/sh", "-c", "kill -SEGV $$"});
    EXPECT_EQ(crashed.end, ProcessEnd::Crashed);
    EXPECT_EQ(crashed.signal, SIGSEGV);
}

TEST_F(RunWithTimeout, MissingExecutableIsNotStarted)
{
    EXPECT_EQ(Run({(m_folder / "no-such-tool").string()}).end, ProcessEnd::NotStarted);
    // Only an absolute path runs: no search of PATH for a bare name.
    EXPECT_EQ(Run({"sh", "-c", "exit 0"}, 10s, platform::EnvironmentWith({})).end, ProcessEnd::NotStarted);
    // A log that cannot be opened is a start that failed, not a tool that failed.
    std::filesystem::remove(m_folder / "tool.log");
    std::filesystem::create_directory(m_folder / "tool.log");
    EXPECT_EQ(Run({"/bin/true"}).end, ProcessEnd::NotStarted);
}

TEST_F(RunWithTimeout, TimeOutStopsTheToolAndWhatItStarted)
{
    // The tool starts a helper of its own and then waits; both must go.
    const auto pidFile = (m_folder / "helper.pid").string();
    const auto outcome = Run({"/bin/sh", "-c", "sleep 60 & echo $! > \"$0\"; wait", pidFile}, 300ms);
    EXPECT_EQ(outcome.end, ProcessEnd::TimedOut);
    const auto pid = std::stoi(ReadFile(pidFile).value_or("0"));
    ASSERT_GT(pid, 0);
    // The helper was our grandchild: once killed, init reaps it.
    EXPECT_TRUE(testing_support::WaitUntil([pid] { return kill(pid, 0) != 0; }, 5s));
}

TEST_F(RunWithTimeout, AddressSpaceLimitIsInForceInTheTool)
{
    m_addressSpaceLimit = 512ull << 20;
    EXPECT_EQ(Run({"/bin/sh", "-c", "ulimit -v"}).end, ProcessEnd::Exited);
    EXPECT_EQ(Log(), "524288\n");  // kilobytes
}

TEST(Launch, ToolThatAskedToDieWithItsParentEndsWhenTheParentIsKilled)
{
    // A stand-in for Quiltwise: it launches a long tool, says which, and waits to be killed.
    int pidPipe[2];
    ASSERT_EQ(pipe(pidPipe), 0);
    const pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        platform::LaunchOptions options;
        options.arguments = {"/bin/sleep", "60"};
        options.diesWithParent = true;
        const int tool = platform::Launch(options);
        [[maybe_unused]] const auto written = write(pidPipe[1], &tool, sizeof tool);
        pause();
        _exit(0);
    }
    close(pidPipe[1]);
    int tool = 0;
    ASSERT_EQ(read(pidPipe[0], &tool, sizeof tool), static_cast<ssize_t>(sizeof tool));
    close(pidPipe[0]);
    ASSERT_GT(tool, 0);
    EXPECT_EQ(kill(tool, 0), 0);
    kill(parent, SIGKILL);
    waitpid(parent, nullptr, 0);
    EXPECT_TRUE(testing_support::WaitUntil([tool] { return kill(tool, 0) != 0; }, 5s));
}

TEST(Launch, WithoutOptionsTheChildSharesOurStandardDescriptors)
{
    TempDir folder;
    platform::LaunchOptions options;
    options.arguments = {"/bin/sh", "-c", "echo shared >&2", (folder / "x").string()};
    // Our standard error, seen from the child, is the same open file.
    const int saved = dup(2);
    const auto log = folder / "stderr";
    FILE* file = std::fopen(log.c_str(), "w");
    ASSERT_NE(file, nullptr);
    dup2(fileno(file), 2);
    const int id = platform::Launch(options);
    dup2(saved, 2);
    close(saved);
    std::fclose(file);
    ASSERT_GT(id, 0);
    const int status = platform::WaitForEnd(id);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadFile(log).value_or(""), "shared\n");
    EXPECT_EQ(platform::WaitForEnd(0), -1);
}

TEST(WaitForEndUnlessStopped, StopEndsTheWaitAndLeavesTheChildRunning)
{
    for (const bool stopFirst : {false, true}) {
        SCOPED_TRACE(stopFirst ? "stop before the wait" : "stop during the wait");
        platform::LaunchOptions options;
        options.arguments = {"/bin/sleep", "60"};
        const int id = platform::Launch(options);
        ASSERT_GT(id, 0);

        std::stop_source stop;
        if (stopFirst)
            stop.request_stop();
        std::atomic<bool> returned = false;
        bool ended = true;
        std::jthread waiter([&] {
            ended = platform::WaitForEndUnlessStopped(id, stop.get_token());
            returned = true;
        });
        if (!stopFirst) {
            std::this_thread::sleep_for(50ms);
            EXPECT_FALSE(returned);
            stop.request_stop();
        }
        // The child sleeps for a minute, so only the stop can have ended the wait soon.
        const bool stopped = testing_support::WaitUntil([&] { return returned.load(); }, 30s);
        if (!stopped)
            kill(id, SIGKILL);  // so that a wait that missed the stop ends all the same
        waiter.join();
        ASSERT_TRUE(stopped);
        EXPECT_FALSE(ended);
        EXPECT_EQ(waitpid(id, nullptr, WNOHANG), 0) << "no longer running, or reaped";

        // Without a stop, the wait lasts until the end and reaps.
        kill(id, SIGKILL);
        EXPECT_TRUE(platform::WaitForEndUnlessStopped(id, {}));
        EXPECT_EQ(waitpid(id, nullptr, WNOHANG), -1);
    }
    EXPECT_TRUE(platform::WaitForEndUnlessStopped(0, {}));
}

}  // namespace
