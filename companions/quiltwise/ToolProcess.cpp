/*
 * Runs a command-line tool as a child process and waits until it ends, its time is up or the
 * program is told to stop. Signal handlers set a flag and write a byte to a pipe; WaitFor sleeps
 * on that pipe, and after each wake looks at the child, the flag and the clock in turn. RunTool
 * starts the child as leader of its own process group, which lets StopGroup end it with its
 * helpers. CatchStopSignals has to run first for stop requests to be noticed.
 */
#include "companions/quiltwise/ToolProcess.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quiltwise {
namespace {

// Not set back to 0 once a signal has come, so later RunTool calls return Stopped without starting
// anything.
volatile std::sig_atomic_t g_stopRequested = 0;
// Written by the handlers so a wait in poll() wakes at once; -1 until CatchStopSignals.
std::atomic<int> g_wakeWrite{-1};
int g_wakeRead = -1;

// Runs in the middle of other code, so it keeps to async-signal-safe work and restores errno,
// which the interrupted code may be about to read. SIGCHLD only wakes the wait.
void OnSignal(int signalNumber)
{
    const int savedErrno = errno;
    if (signalNumber != SIGCHLD)
        g_stopRequested = 1;
    const int fd = g_wakeWrite.load();
    if (fd >= 0) {
        const char byte = 0;
        // The result does not matter: if the pipe is full, a wake is already pending.
        [[maybe_unused]] const auto written = write(fd, &byte, 1);
    }
    errno = savedErrno;
}

// Bytes left in the pipe would make each following poll return at once. The read end is
// non-blocking, so the loop ends when the pipe is empty.
void DrainWake()
{
    char buffer[64];
    while (g_wakeRead >= 0 && read(g_wakeRead, buffer, sizeof buffer) > 0) { }
}

// Reaps `pid` if it has ended; true with its status then.
bool Reap(pid_t pid, int& status)
{
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return true;
        if (done == -1 && errno == EINTR)
            continue;
        return false;
    }
}

// Waits up to `timeout` for `pid` to end, waking on signals. True when it ended (status filled).
bool WaitFor(pid_t pid, int& status, std::chrono::steady_clock::time_point deadline, bool stopOnRequest)
{
    for (;;) {
        // Checked before the flag and the clock, so a tool that has already ended is reported with
        // its own status.
        if (Reap(pid, status))
            return true;
        if (stopOnRequest && g_stopRequested)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // SIGCHLD wakes the poll through the pipe; the cap covers a signal that came just before it.
        pollfd wake{g_wakeRead, POLLIN, 0};
        // Without a pipe this is a plain sleep of at most 200 ms.
        poll(&wake, g_wakeRead >= 0 ? 1 : 0, static_cast<int>(std::min<long long>(left.count(), 200)));
        DrainWake();
    }
}

// The negative pid addresses the whole group. The wait ignores stop requests, as otherwise a
// request already made would leave the tool no time to end on SIGTERM.
void StopGroup(pid_t pid, int& status)
{
    kill(-pid, SIGTERM);
    if (WaitFor(pid, status, std::chrono::steady_clock::now() + std::chrono::seconds(1), false)) {
        kill(-pid, SIGKILL);  // grandchildren the tool left behind
        return;
    }
    kill(-pid, SIGKILL);
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) { }
}

}  // namespace

void CatchStopSignals()
{
    int fds[2];
    // Made before the handlers are installed, so they find it ready. Non-blocking keeps a handler
    // from hanging on a full pipe; close-on-exec keeps the tools from inheriting it.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        g_wakeRead = fds[0];
        g_wakeWrite = fds[1];
    }
    struct sigaction action { };
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        sigaction(signalNumber, &action, nullptr);
}

bool StopRequested()
{
    return g_stopRequested != 0;
}

ToolOutcome RunTool(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                    const std::string& logPath, std::chrono::milliseconds timeout)
{
    if (arguments.empty() || StopRequested())
        return {StopRequested() ? ToolEnd::Stopped : ToolEnd::NotStarted, -1};

    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in order: 2 must be copied from 1 after the log is open, and closing from
    // 3 up comes last. Appending keeps what is already in the log.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t allSignals;
    sigfillset(&allSignals);
    // A blocked or ignored signal would otherwise be inherited, and the tool might not react to
    // SIGTERM.
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setsigdefault(&attributes, &allSignals);
    // Its own group, so a stop reaches the threads' helpers and anything the tool starts.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return {ToolEnd::NotStarted, -1};

    int status = 0;
    if (!WaitFor(pid, status, std::chrono::steady_clock::now() + timeout, true)) {
        // Read before StopGroup, which can take a second: a signal in that time must not turn a
        // time-out into a stop.
        const bool stopped = StopRequested();
        StopGroup(pid, status);
        return {stopped ? ToolEnd::Stopped : ToolEnd::TimedOut, -1};
    }
    if (WIFEXITED(status)) {
        // posix_spawn reports an exec failure as exit status 127 of the child.
        return {WEXITSTATUS(status) == 127 && access(argv[0], X_OK) != 0 ? ToolEnd::NotStarted
                                                                         : ToolEnd::Exited,
                WEXITSTATUS(status)};
    }
    // waitpid was not asked for paused children, so one that did not exit was ended by a signal.
    return {ToolEnd::Crashed, -1};
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides)
{
    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        // The name keeps its "=", so an override of AB=1 replaces AB=0 but not ABC=0.
        const auto name = text.substr(0, text.find('=') + 1);
        bool replaced = false;
        for (const auto& override : overrides)
            replaced = replaced || override.starts_with(name);
        if (!replaced)
            result.push_back(text);
    }
    result.insert(result.end(), overrides.begin(), overrides.end());
    return result;
}

}  // namespace quiltwise
