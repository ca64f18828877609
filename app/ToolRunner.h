#pragma once

#include "platform/Process.h"

#include <functional>
#include <memory>
#include <string>

// Reports a progress position for the runner's own job; called on the runner's thread.
using ProgressReport = std::function<void(int nPos)>;

// Starts the executable at `strPath` and waits, without a time-out, until it has ended. One that
// cannot be started counts as ended at once; how it ended is not looked at.
void RunTool(const std::wstring& strPath, platform::Processes& processes);

// One job's tool sequence: the stitcher `strAppDir` + "/Quiltwise", then `report`(100), then the
// viewer `strAppDir` + "/Glimmerpane". Returns 1, whatever happened.
int RunStitchTools(const std::wstring& strAppDir, platform::Processes& processes,
                   const ProgressReport& report);

// Runs RunStitchTools on a new detached thread that owns everything it uses, so it may outlive
// the caller and whatever `report` reports to. False when no thread could be made; nothing runs.
bool StartStitchTools(std::wstring strAppDir, std::shared_ptr<platform::Processes> processes,
                      ProgressReport report);
