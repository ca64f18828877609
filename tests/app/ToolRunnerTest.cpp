#include "platform/Process.h"
#include "tests/app/RunnerThreads.h"
#include "tests/app/ToolFolder.h"
#include "app/ToolRunner.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stop_token>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testing_support::WaitUntil;
using Tool = ToolFolder::Tool;

constexpr auto kGenerous = 30s;

// True when this process has no child left, running or unreaped.
bool NoChildLeft()
{
    // With WNOHANG, waitpid gives 0 for a child that still runs and the child's id for one that
    // has ended, so only -1 with ECHILD means none is left. A child found ended is reaped by the
    // call.
    return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

TEST(PosixProcessesTest, StartsWithArgv0OnlyOurEnvironmentFolderAndStandardDescriptors)
{
    ToolFolder folder;
    folder.Install("Quiltwise", Tool::Present);
    const testing_support::ScopedEnvironmentVariable probe("VISTALOOM_TOOL_PROBE", "inherited");
    // A descriptor that would leak into the child if it were not closed for it.
    const int leaky = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 3);

    platform::PosixProcesses processes;
    const int id = processes.Start((folder.Path() / "Quiltwise").string());
    ASSERT_GT(id, 0);
    EXPECT_TRUE(processes.Wait(id, {}));
    close(leaky);

    const std::string folderNow = std::filesystem::current_path().string();
    EXPECT_EQ(folder.StartLine("Quiltwise"),
              "Quiltwise start args=0 fds=0 cwd=" + folderNow + " probe=inherited tokens=,");
    EXPECT_TRUE(folder.Logged("Quiltwise end"));
    EXPECT_TRUE(NoChildLeft());
}

TEST(PosixProcessesTest, WhatCannotStartGivesZeroAndWaitingForZeroReturnsAtOnce)
{
    ToolFolder folder;
    folder.Install("NotExecutable", Tool::NotExecutable);
    std::filesystem::create_directory(folder.Path() / "Folder");
    struct Case {
        const char* comment;
        std::string path;
    };
    const Case cases[] = {
        {"no such file", (folder.Path() / "Missing").string()},
        {"no execute permission", (folder.Path() / "NotExecutable").string()},
        {"a folder", (folder.Path() / "Folder").string()},
        {"empty path", ""},
    };
    platform::PosixProcesses processes;
    for (const Case& row : cases) {
        EXPECT_EQ(processes.Start(row.path), 0) << row.comment;
        EXPECT_TRUE(processes.Wait(0, {}));
    }
    EXPECT_TRUE(NoChildLeft());
}

// Reaps the child that a stopped wait left running, once `tool` has been let go to its end.
void ReleaseAndReap(const ToolFolder& folder, const std::string& tool)
{
    folder.Release(tool);
    while (waitpid(-1, nullptr, 0) == -1 && errno == EINTR) { }
}

// Has to be a real function: an ignored signal (SIG_IGN) would not interrupt waitpid, and the
// default action of SIGUSR1 would end the test process.
void IgnoreSignal(int) {}

TEST(PosixProcessesTest, WaitGoesOnThroughInterruptingSignals)
{
    // A handler without SA_RESTART makes a blocked waitpid fail with EINTR.
    struct sigaction action {}, previous {};
    action.sa_handler = IgnoreSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    ToolFolder folder;
    folder.Install("Quiltwise", Tool::Held);
    platform::PosixProcesses processes;
    const int id = processes.Start((folder.Path() / "Quiltwise").string());
    ASSERT_GT(id, 0);
    ASSERT_TRUE(WaitUntil([&] { return folder.Logged("Quiltwise start"); }, kGenerous));

    std::atomic<bool> returned = false;
    std::thread waiter([&] {
        processes.Wait(id, {});
        returned = true;
    });
    for (int i = 0; i < 5; ++i) {
        pthread_kill(waiter.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(20ms);
    }
    const bool returnedBeforeTheEnd = returned;
    folder.Release("Quiltwise");
    waiter.join();
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_FALSE(returnedBeforeTheEnd);
    EXPECT_TRUE(folder.Logged("Quiltwise end"));
    EXPECT_TRUE(NoChildLeft());
}

// Records what the runner asks of the platform; ids of startable paths count from 100.
class FakeProcesses : public platform::Processes {
public:
    int Start(const std::string& path) override
    {
        m_calls.push_back("start " + path);
        return path.ends_with(m_startable) ? m_nextId++ : 0;
    }
    bool Wait(int id, std::stop_token) override
    {
        m_calls.push_back("wait " + std::to_string(id));
        return true;
    }

    std::string m_startable;
    std::vector<std::string> m_calls;
    int m_nextId = 100;
};

TEST(RunStitchToolsTest, WaitsForEachToolItStartedAndReportsInBetween)
{
    FakeProcesses processes;
    processes.m_startable = "/Quiltwise";
    const auto report = [&](int nPos) { processes.m_calls.push_back("report " + std::to_string(nPos)); };
    EXPECT_EQ(RunStitchTools(L"/opt/vistaloom", processes, report, {}), 1);
    EXPECT_EQ(processes.m_calls,
              (std::vector<std::string>{"start /opt/vistaloom/Quiltwise", "wait 100", "report 100",
                                        "start /opt/vistaloom/Glimmerpane", "wait 0"}));
}

// With real tools: the order in which tools start, end and the runner reports.
struct SequenceCase {
    // Becomes the end of the test's name, so it must be unique among the cases and hold only
    // letters, digits or underscores.
    const char* name;
    Tool stitcher;
    Tool viewer;
    // The complete log in order; an event that is not listed must not occur.
    std::vector<std::string> events;
};

class RunStitchToolsSequenceTest : public testing::TestWithParam<SequenceCase> {};

TEST_P(RunStitchToolsSequenceTest, StitcherEndsBeforeTheReportAndTheViewer)
{
    const SequenceCase& row = GetParam();
    ToolFolder folder;
    folder.Install("Quiltwise", row.stitcher);
    folder.Install("Glimmerpane", row.viewer);
    platform::PosixProcesses processes;

    const int result = RunStitchTools(
        folder.AppDir(), processes, [&](int nPos) { folder.Note("report " + std::to_string(nPos)); }, {});

    EXPECT_EQ(result, 1);
    EXPECT_EQ(folder.Events(), row.events);
    EXPECT_TRUE(NoChildLeft());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunStitchToolsSequenceTest,
    testing::Values(
        SequenceCase{"BothPresent", Tool::Present, Tool::Present,
                     {"Quiltwise start", "Quiltwise end", "report 100", "Glimmerpane start",
                      "Glimmerpane end"}},
        // The report still comes, and the viewer starts at once.
        SequenceCase{"StitcherMissing", Tool::Missing, Tool::Present,
                     {"report 100", "Glimmerpane start", "Glimmerpane end"}},
        SequenceCase{"StitcherNotExecutable", Tool::NotExecutable, Tool::Present,
                     {"report 100", "Glimmerpane start", "Glimmerpane end"}},
        SequenceCase{"ViewerMissing", Tool::Present, Tool::Missing,
                     {"Quiltwise start", "Quiltwise end", "report 100"}},
        SequenceCase{"BothMissing", Tool::Missing, Tool::Missing, {"report 100"}},
        // A crash counts as an end like any other.
        SequenceCase{"StitcherCrashes", Tool::Crashes, Tool::Present,
                     {"Quiltwise start", "report 100", "Glimmerpane start", "Glimmerpane end"}},
        SequenceCase{"ViewerCrashes", Tool::Present, Tool::Crashes,
                     {"Quiltwise start", "Quiltwise end", "report 100", "Glimmerpane start"}}),
    [](const testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

// The runners go while one waits for a tool: the wait ends, the thread is joined, and the tool goes
// on to its end without a successor.
struct QuitCase {
    const char* name;
    Tool stitcher;
    Tool viewer;
    std::string heldTool;
    std::vector<std::string> eventsAtQuit;
};

class ToolRunnersQuitTest : public testing::TestWithParam<QuitCase> {};

TEST_P(ToolRunnersQuitTest, GoingAwayJoinsTheRunnerAndLeavesTheToolRunning)
{
    const QuitCase& row = GetParam();
    ToolFolder folder;
    folder.Install("Quiltwise", row.stitcher);
    folder.Install("Glimmerpane", row.viewer);
    {
        ToolRunners runners;
        const auto report = [&](int nPos) { folder.Note("report " + std::to_string(nPos)); };
        ASSERT_TRUE(runners.Start(folder.AppDir(), report));
        ASSERT_TRUE(WaitUntil([&] { return folder.Logged(row.heldTool + " start"); }, kGenerous));
        EXPECT_EQ(RunnerThreads(), 1);
    }
    EXPECT_TRUE(WaitUntil([] { return RunnerThreads() == 0; }, kGenerous));
    EXPECT_EQ(folder.Events(), row.eventsAtQuit);
    EXPECT_FALSE(NoChildLeft()) << "the tool no longer runs";

    ReleaseAndReap(folder, row.heldTool);
    std::vector<std::string> expected = row.eventsAtQuit;
    expected.push_back(row.heldTool + " end");
    EXPECT_EQ(folder.Events(), expected);
    EXPECT_TRUE(NoChildLeft());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolRunnersQuitTest,
    testing::Values(
        // No report and no viewer: the program is going.
        QuitCase{"WhileTheStitcherRuns", Tool::Held, Tool::Present, "Quiltwise", {"Quiltwise start"}},
        QuitCase{"WhileTheViewerRuns", Tool::Present, Tool::Held, "Glimmerpane",
                 {"Quiltwise start", "Quiltwise end", "report 100", "Glimmerpane start"}}),
    [](const testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

// Virtual memory of this process in KiB; a thread that nobody joined keeps its whole stack.
long VirtualMemoryKiB()
{
    std::istringstream lines(testing_support::ReadFile("/proc/self/status").value_or(""));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("VmSize:"))
            return std::stol(line.substr(7));
    }
    return -1;
}

TEST(ToolRunnersTest, RunnersThatEndedAreJoinedAsTheNextStarts)
{
    ToolFolder folder;  // no tools: each job ends as soon as it has reported
    pthread_attr_t defaults;
    ASSERT_EQ(pthread_getattr_default_np(&defaults), 0);
    std::size_t stackBytes = 0;
    pthread_attr_getstacksize(&defaults, &stackBytes);
    pthread_attr_destroy(&defaults);

    ToolRunners runners;
    std::atomic<int> reports = 0;
    const auto runJob = [&] {
        const int before = reports;
        ASSERT_TRUE(runners.Start(folder.AppDir(), [&](int) { ++reports; }));
        ASSERT_TRUE(WaitUntil([&] { return reports > before; }, kGenerous));
        // Gone from the task list once it has ended; its stack stays until it is joined.
        ASSERT_TRUE(WaitUntil([] { return RunnerThreads() == 0; }, kGenerous));
    };
    runJob();
    const long first = VirtualMemoryKiB();
    constexpr int kJobs = 20;
    for (int job = 1; job < kJobs; ++job)
        runJob();
    // Unjoined, they would hold kJobs - 1 stacks more.
    EXPECT_LT(VirtualMemoryKiB() - first, static_cast<long>(3 * stackBytes / 1024));
}

}  // namespace
