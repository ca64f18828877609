#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace platform {

// How a program is started. Whatever is asked, it gets default actions for every signal with none
// blocked, and no descriptor of ours beyond 0, 1 and 2.
struct LaunchOptions {
    std::vector<std::string> arguments;  // [0] is the executable's path: no shell, no PATH search
    std::optional<std::vector<std::string>> environment;  // NAME=VALUE; none: this process's own
    // Standard output and error appended to this file (created 0600) and standard input from
    // /dev/null; empty: the child shares our three.
    std::string outputLog;
    bool ownProcessGroup = false;  // so a stop reaches whatever the program starts in turn
    bool diesWithParent = false;  // SIGKILL once the starting thread or process ends
    std::uint64_t addressSpaceLimit = 0;  // RLIMIT_AS in bytes; 0 for none
};

// Starts a program as `options` says. Returns its id, or 0 when it could not be started (no process
// could be made, exec failed, the log could not be opened, the parent ended before it ran).
int Launch(const LaunchOptions& options);

// Waits without a time-out until child `id` has ended, however it ended, and reaps it. Returns its
// wait status; -1 at once for an id of 0 or less.
int WaitForEnd(int id);

// The same wait, unless `stop` is requested first: then it returns within a moment and leaves the
// child running and unreaped, no longer ours to wait for (once this process has ended, the system
// reaps it). True when the child has ended and been reaped, and at once for an id of 0 or less;
// false when stopped.
bool WaitForEndUnlessStopped(int id, std::stop_token stop);

enum class ProcessEnd {
    Exited,  // ended by itself; see the exit status
    Crashed,  // ended by a signal it did not ask for
    TimedOut,  // stopped at its time-out
    Stopped,  // stopped because this process was told to stop (see CatchStopSignals)
    NotStarted,  // the executable could not be started (missing, not executable)
};

struct ProcessOutcome {
    ProcessEnd end = ProcessEnd::NotStarted;
    int exitStatus = -1;  // for Exited
    int signal = 0;  // for Crashed
};

// Launches a program with its own process group and waits for it. Stops the whole group (SIGTERM,
// then SIGKILL a second later) at `timeout` or on a stop request, and always reaps the child.
ProcessOutcome RunWithTimeout(LaunchOptions options, std::chrono::milliseconds timeout);

// Turns SIGTERM, SIGINT and SIGHUP into a stop request that RunWithTimeout sees at once; the program
// then ends its own way (children stopped, temporary files removed). Call once, early in main.
void CatchStopSignals();
// Whether one of those signals came.
bool StopRequested();
// The same as a flag that long work can poll.
const std::atomic<bool>& StopFlag();

// This process's environment with `overrides` (NAME=VALUE) put in place of entries of those names.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides);

// Starting a program and waiting for its end, behind an interface so tests can stand in a fake.
class Processes {
public:
    virtual ~Processes() = default;

    // Starts the executable at `path` (file system bytes) with no arguments but argv[0], this
    // process's environment and working folder, and no descriptors but 0, 1 and 2.
    // Returns the child's id, or 0 when it could not be started.
    virtual int Start(const std::string& path) = 0;
    // Waits without a time-out until child `id` has ended, however it ended, and reaps it so no
    // zombie is left; true then, and at once for 0. False as soon as `stop` is requested first,
    // with the child left running (see WaitForEndUnlessStopped).
    virtual bool Wait(int id, std::stop_token stop) = 0;
};

// The real thing: Launch and WaitForEndUnlessStopped. Holds no state; safe to use from any thread.
class PosixProcesses : public Processes {
public:
    int Start(const std::string& path) override;
    bool Wait(int id, std::stop_token stop) override;
};

}  // namespace platform
