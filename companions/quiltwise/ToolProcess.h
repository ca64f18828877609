#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace quiltwise {

enum class ToolEnd {
    Exited,  // ended by itself; see the exit status
    Crashed,  // ended by a signal it did not ask for
    TimedOut,  // stopped at its time-out
    Stopped,  // stopped because we were told to stop
    NotStarted,  // the executable could not be started (missing, not executable)
};

struct ToolOutcome {
    ToolEnd end = ToolEnd::NotStarted;
    int exitStatus = -1;  // for Exited
};

// Turns SIGTERM, SIGINT and SIGHUP into a request to stop that RunTool sees at once; the program
// then ends its own way (children stopped, temporary files removed). Call once, early in main.
void CatchStopSignals();
// Whether one of those signals came.
bool StopRequested();

// Runs `arguments` (arguments[0] is the executable's path; no shell, no PATH search) in a process
// group of its own with `environment` (NAME=VALUE entries), standard input from /dev/null and
// standard output and error appended to `logPath`. Stops the whole group (SIGTERM, then SIGKILL a
// second later) at `timeout` or on a stop request, and always reaps the child.
ToolOutcome RunTool(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                    const std::string& logPath, std::chrono::milliseconds timeout);

// This process's environment with `overrides` (NAME=VALUE) put in place of entries of those names.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides);

}  // namespace quiltwise
