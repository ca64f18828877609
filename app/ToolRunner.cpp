/*
 * Runs a job's two tools one after the other on a detached thread, whose arguments travel in a
 * heap struct that changes owner once the thread has started.
 */
#include "app/ToolRunner.h"

#include "handheld/TextEncoding.h"

#include <pthread.h>

namespace {

struct RunnerArguments {
    std::wstring strAppDir;
    std::shared_ptr<platform::Processes> processes;
    ProgressReport report;
};

void* RunnerThread(void* parameter)
{
    const std::unique_ptr<RunnerArguments> arguments(static_cast<RunnerArguments*>(parameter));
    RunStitchTools(arguments->strAppDir, *arguments->processes, arguments->report);
    return nullptr;
}

}  // namespace

void RunTool(const std::wstring& strPath, platform::Processes& processes)
{
    processes.Wait(processes.Start(ToMultiByte(strPath)));
}

int RunStitchTools(const std::wstring& strAppDir, platform::Processes& processes,
                   const ProgressReport& report)
{
    RunTool(strAppDir + L"/Quiltwise", processes);
    // Comes before the viewer starts, because RunTool blocks until its tool ends; later, the
    // report would wait for the viewer to close.
    report(100);
    RunTool(strAppDir + L"/Glimmerpane", processes);
    return 1;
}

bool StartStitchTools(std::wstring strAppDir, std::shared_ptr<platform::Processes> processes,
                      ProgressReport report)
{
    auto arguments = std::make_unique<RunnerArguments>(
        RunnerArguments{std::move(strAppDir), std::move(processes), std::move(report)});
    // pthread rather than std::thread: a failure to start is a value here, not an exception.
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, RunnerThread, arguments.get()) == 0;
    pthread_attr_destroy(&attributes);
    // The new thread may already have freed the struct here, so release() just drops the pointer;
    // after a failed start the unique_ptr still frees it.
    if (started)
        static_cast<void>(arguments.release());  // the thread owns them now
    return started;
}
