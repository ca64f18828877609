#pragma once

#include "platform/Process.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

// Reports a progress position for the runner's own job; called on the runner's thread.
using ProgressReport = std::function<void(int nPos)>;

// Starts the executable at `strPath` and waits, without a time-out, until it has ended. One that
// cannot be started counts as ended at once; how it ended is not looked at. False when `stop` came
// first: the wait ends then, and nothing is started once it has come; a started tool goes on.
bool RunTool(const std::wstring& strPath, platform::Processes& processes, std::stop_token stop);

// One job's tool sequence: the stitcher `strAppDir` + "/Quiltwise", then `report`(100), then the
// viewer `strAppDir` + "/Glimmerpane". A stop ends it where it is, so a program that quits while
// the stitcher runs neither reports nor starts the viewer. Returns 1, whatever happened.
int RunStitchTools(const std::wstring& strAppDir, platform::Processes& processes,
                   const ProgressReport& report, std::stop_token stop);

// The runner threads of the jobs, each RunStitchTools on a thread of its own, held here until it
// has ended. Going away stops their waits and joins them, which takes a moment; the tools they
// waited for go on by themselves.
class ToolRunners {
public:
    explicit ToolRunners(std::unique_ptr<platform::Processes> processes
                         = std::make_unique<platform::PosixProcesses>());
    ToolRunners(const ToolRunners&) = delete;
    ToolRunners& operator=(const ToolRunners&) = delete;

    // Runs one job's tools beside the runners that still wait, and joins those that have ended.
    // False when no thread could be made; nothing runs.
    bool Start(std::wstring strAppDir, ProgressReport report);

private:
    struct Runner {
        std::atomic<bool> bEnded = false;
        std::jthread thread;  // last, so that it is joined before the flag goes
    };

    // First, so that it outlives the runners that use it.
    std::unique_ptr<platform::Processes> m_processes;
    std::list<Runner> m_runners;
};
