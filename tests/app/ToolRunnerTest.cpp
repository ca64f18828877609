#include "platform/Process.h"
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
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testing_support::WaitUntil;
using Tool = ToolFolder::Tool;

constexpr auto kGenerous = 30s;

// True when this process has no child left, running or unreaped.
bool NoChildLeft()
{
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
    processes.Wait(id);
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
        processes.Wait(0);
    }
    EXPECT_TRUE(NoChildLeft());
}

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
        processes.Wait(id);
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
    void Wait(int id) override { m_calls.push_back("wait " + std::to_string(id)); }

    std::string m_startable;
    std::vector<std::string> m_calls;
    int m_nextId = 100;
};

TEST(RunStitchToolsTest, WaitsForEachToolItStartedAndReportsInBetween)
{
    FakeProcesses processes;
    processes.m_startable = "/Quiltwise";
    const auto report = [&](int nPos) { processes.m_calls.push_back("report " + std::to_string(nPos)); };
    EXPECT_EQ(RunStitchTools(L"/opt/vistaloom", processes, report), 1);
    EXPECT_EQ(processes.m_calls,
              (std::vector<std::string>{"start /opt/vistaloom/Quiltwise", "wait 100", "report 100",
                                        "start /opt/vistaloom/Glimmerpane", "wait 0"}));
}

// With real tools: the order in which tools start, end and the runner reports.
struct SequenceCase {
    const char* name;
    Tool stitcher;
    Tool viewer;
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

    const int result = RunStitchTools(folder.AppDir(), processes,
                                      [&](int nPos) { folder.Note("report " + std::to_string(nPos)); });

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

// Blocks in Wait until released, as a tool that runs for a long time would.
class SlowProcesses : public platform::Processes {
public:
    int Start(const std::string&) override { return 1; }
    void Wait(int) override
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_bReleased; });
    }
    void Release()
    {
        const std::lock_guard lock(m_mutex);
        m_bReleased = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bReleased = false;
};

TEST(StartStitchToolsTest, RunsDetachedAndOwnsWhatItUses)
{
    auto processes = std::make_shared<SlowProcesses>();
    auto reports = std::make_shared<std::atomic<int>>(0);
    ASSERT_TRUE(StartStitchTools(L"/opt/vistaloom", processes, [reports](int nPos) { *reports = nPos; }));
    // The caller returned while the stitcher still runs; the thread keeps its own references.
    EXPECT_EQ(*reports, 0);
    EXPECT_GT(processes.use_count(), 1);
    const std::weak_ptr<SlowProcesses> watch = processes;
    processes->Release();
    processes.reset();
    EXPECT_TRUE(WaitUntil([&] { return watch.expired(); }, kGenerous));
    EXPECT_EQ(*reports, 100);
}

}  // namespace
