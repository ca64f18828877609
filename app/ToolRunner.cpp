#include "app/ToolRunner.h"

#include "handheld/TextEncoding.h"

#include <pthread.h>

#include <system_error>
#include <utility>

bool RunTool(const std::wstring& strPath, platform::Processes& processes, std::stop_token stop)
{
    if (stop.stop_requested())
        return false;
    return processes.Wait(processes.Start(ToMultiByte(strPath)), std::move(stop));
}

int RunStitchTools(const std::wstring& strAppDir, platform::Processes& processes,
                   const ProgressReport& report, std::stop_token stop)
{
    if (!RunTool(strAppDir + L"/Quiltwise", processes, stop))
        return 1;
    report(100);
    RunTool(strAppDir + L"/Glimmerpane", processes, std::move(stop));
    return 1;
}

ToolRunners::ToolRunners(std::unique_ptr<platform::Processes> processes)
    : m_processes(std::move(processes))
{
}

bool ToolRunners::Start(std::wstring strAppDir, ProgressReport report)
{
    m_runners.remove_if([](const Runner& runner) { return runner.bEnded.load(); });
    Runner& runner = m_runners.emplace_back();
    try {
        runner.thread = std::jthread([&runner, &processes = *m_processes, strAppDir = std::move(strAppDir),
                                      report = std::move(report)](std::stop_token stop) {
            // For ps -L, top -H and debuggers.
            pthread_setname_np(pthread_self(), "tool runner");
            RunStitchTools(strAppDir, processes, report, std::move(stop));
            runner.bEnded = true;
        });
    } catch (const std::system_error&) {
        m_runners.pop_back();
        return false;
    }
    return true;
}
