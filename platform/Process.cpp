#include "platform/Process.h"

#include "platform/FileDescriptor.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace platform {
namespace {

// Everything the child needs, made before vfork: the child shares our memory until exec, so it
// only makes system calls (no allocation, no lock another thread may hold).
struct ChildPlan {
    std::vector<char*> argv;
    std::vector<char*> envp;  // empty: environ
    const char* outputLog = nullptr;
    bool ownProcessGroup = false;
    bool diesWithParent = false;
    pid_t parent = 0;
    rlimit addressSpace{};
    bool limitAddressSpace = false;
};

// A descriptor numbered above the standard three, so that placing 0, 1 and 2 cannot overwrite it.
int AboveStandard(int fd)
{
    return fd >= 0 && fd < 3 ? fcntl(fd, F_DUPFD_CLOEXEC, 3) : fd;
}

void CloseFrom(unsigned first, unsigned last)
{
    if (first > last)
        return;
    if (syscall(SYS_close_range, first, last, 0) == 0)
        return;
    const unsigned limit = std::min<unsigned>(last, 65535);
    for (unsigned fd = first; fd <= limit; ++fd)
        close(static_cast<int>(fd));
}

[[noreturn]] void ReportAndExit(int reportFd)
{
    const int error = errno;
    [[maybe_unused]] const auto written = write(reportFd, &error, sizeof error);
    _exit(127);
}

// The child's side: become the program, or tell the parent why not through `reportFd`.
[[noreturn]] void BecomeProgram(const ChildPlan& plan, int reportFd)
{
    struct sigaction defaultAction { };
    defaultAction.sa_handler = SIG_DFL;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
        sigaction(signalNumber, &defaultAction, nullptr);  // fails harmlessly for KILL, STOP and libc's own
    if (plan.ownProcessGroup && setpgid(0, 0) != 0)
        ReportAndExit(reportFd);
    if (plan.diesWithParent) {
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
            ReportAndExit(reportFd);
        // The parent may have ended before the request was made; then no signal will come.
        if (getppid() != plan.parent) {
            errno = ESRCH;
            ReportAndExit(reportFd);
        }
    }
    if (plan.limitAddressSpace && setrlimit(RLIMIT_AS, &plan.addressSpace) != 0)
        ReportAndExit(reportFd);
    if (plan.outputLog) {
        const int input = AboveStandard(open("/dev/null", O_RDONLY | O_CLOEXEC));
        const int output
            = AboveStandard(open(plan.outputLog, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600));
        if (input < 0 || output < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(output, 2) < 0)
            ReportAndExit(reportFd);
    }
    CloseFrom(3, static_cast<unsigned>(reportFd) - 1);
    CloseFrom(static_cast<unsigned>(reportFd) + 1, ~0U);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigprocmask(SIG_SETMASK, &noSignals, nullptr);
    execve(plan.argv[0], plan.argv.data(), plan.envp.empty() ? environ : plan.envp.data());
    ReportAndExit(reportFd);
}

// vfork, as posix_spawn does: copying the page tables for fork costs a large process like the
// application tens of milliseconds. This thread waits until the child has called exec or exited.
pid_t StartChild(const ChildPlan& plan, int reportFd)
{
    const pid_t pid = vfork();
    if (pid == 0)
        BecomeProgram(plan, reportFd);
    return pid;
}

std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
// Written by the handlers so a wait in poll() wakes at once; -1 until CatchStopSignals.
std::atomic<int> g_wakeWrite{-1};
int g_wakeRead = -1;

void OnSignal(int signalNumber)
{
    const int savedErrno = errno;
    if (signalNumber != SIGCHLD)
        g_stopRequested = true;
    const int fd = g_wakeWrite.load();
    if (fd >= 0) {
        const char byte = 0;
        [[maybe_unused]] const auto written = write(fd, &byte, 1);
    }
    errno = savedErrno;
}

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

// Waits until `deadline` for `pid` to end, waking on signals. True when it ended (status filled).
bool WaitUntil(pid_t pid, int& status, std::chrono::steady_clock::time_point deadline, bool stopOnRequest)
{
    for (;;) {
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
        poll(&wake, g_wakeRead >= 0 ? 1 : 0, static_cast<int>(std::min<long long>(left.count(), 200)));
        DrainWake();
    }
}

void StopGroup(pid_t pid, int& status)
{
    kill(-pid, SIGTERM);
    if (WaitUntil(pid, status, std::chrono::steady_clock::now() + std::chrono::seconds(1), false)) {
        kill(-pid, SIGKILL);  // grandchildren the program left behind
        return;
    }
    kill(-pid, SIGKILL);
    WaitForEnd(pid);
}

}  // namespace

int Launch(const LaunchOptions& options)
{
    if (options.arguments.empty() || options.arguments[0].empty())
        return 0;
    ChildPlan plan;
    for (const auto& argument : options.arguments)
        plan.argv.push_back(const_cast<char*>(argument.c_str()));
    plan.argv.push_back(nullptr);
    if (options.environment) {
        for (const auto& entry : *options.environment)
            plan.envp.push_back(const_cast<char*>(entry.c_str()));
        plan.envp.push_back(nullptr);
    }
    plan.outputLog = options.outputLog.empty() ? nullptr : options.outputLog.c_str();
    plan.ownProcessGroup = options.ownProcessGroup;
    plan.diesWithParent = options.diesWithParent;
    plan.parent = getpid();
    plan.limitAddressSpace = options.addressSpaceLimit > 0;
    plan.addressSpace.rlim_cur = plan.addressSpace.rlim_max = options.addressSpaceLimit;

    // The child reports a failure before exec through this pipe; exec closes it, so an empty read
    // means the program runs.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return 0;
    report[1] = AboveStandard(report[1]);

    // No handler of ours may run in the child, on our memory, before it has put back the default
    // actions.
    sigset_t allSignals;
    sigset_t previous;
    sigfillset(&allSignals);
    pthread_sigmask(SIG_SETMASK, &allSignals, &previous);
    const pid_t pid = StartChild(plan, report[1]);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        return 0;
    }
    int childError = 0;
    ssize_t got = 0;
    while ((got = read(report[0], &childError, sizeof childError)) == -1 && errno == EINTR) { }
    close(report[0]);
    if (got > 0) {
        WaitForEnd(pid);
        return 0;
    }
    return pid;
}

int WaitForEnd(int id)
{
    if (id <= 0)
        return -1;
    int status = 0;
    while (waitpid(id, &status, 0) == -1) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

bool WaitForEndUnlessStopped(int id, std::stop_token stop)
{
    if (id <= 0)
        return true;
    // The child's pidfd wakes the poll when it ends, the event when a stop comes. Should either be
    // missing (a kernel before 5.3, no descriptor left), the poll's cap looks again.
    constexpr int kLookAgainMs = 100;
    // By number: glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage.
    const FileDescriptor child(static_cast<int>(syscall(SYS_pidfd_open, id, 0)));
    const FileDescriptor stopped(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    const std::stop_callback wake(stop, [&stopped] {
        if (stopped.IsOpen())
            eventfd_write(stopped.Get(), 1);
    });
    for (;;) {
        const pid_t done = waitpid(id, nullptr, WNOHANG);
        if (done == id || (done == -1 && errno != EINTR))
            return true;  // ended, or no child of ours to wait for
        if (stop.stop_requested())
            return false;
        pollfd wakers[] = {{child.Get(), POLLIN, 0}, {stopped.Get(), POLLIN, 0}};
        poll(wakers, 2, child.IsOpen() && stopped.IsOpen() ? -1 : kLookAgainMs);
    }
}

ProcessOutcome RunWithTimeout(LaunchOptions options, std::chrono::milliseconds timeout)
{
    if (StopRequested())
        return {ProcessEnd::Stopped, -1, 0};
    options.ownProcessGroup = true;
    const int pid = Launch(options);
    if (pid <= 0)
        return {ProcessEnd::NotStarted, -1, 0};

    int status = 0;
    if (!WaitUntil(pid, status, std::chrono::steady_clock::now() + timeout, true)) {
        const bool stopped = StopRequested();
        StopGroup(pid, status);
        return {stopped ? ProcessEnd::Stopped : ProcessEnd::TimedOut, -1, 0};
    }
    if (WIFEXITED(status))
        return {ProcessEnd::Exited, WEXITSTATUS(status), 0};
    return {ProcessEnd::Crashed, -1, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

void CatchStopSignals()
{
    int fds[2];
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
    return g_stopRequested;
}

const std::atomic<bool>& StopFlag()
{
    return g_stopRequested;
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides)
{
    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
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

int PosixProcesses::Start(const std::string& path)
{
    LaunchOptions options;
    options.arguments = {path};
    return Launch(options);
}

bool PosixProcesses::Wait(int id, std::stop_token stop)
{
    return WaitForEndUnlessStopped(id, std::move(stop));
}

}  // namespace platform
