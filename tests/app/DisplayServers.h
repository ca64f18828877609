#pragma once

// Private display servers for tests that run the real program on them: an X server (Xvfb) and a
// headless Wayland compositor (Weston), each started and stopped by the test, and the small
// process helpers they share with the tests that drive them.
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace display_servers {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::optional<fs::path> FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder) / name;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// Starts `argv` with this process's environment plus `extra`; `stdoutTo` (if not -1) becomes the
// child's standard output and `keepFd` (if not -1) is passed on as descriptor 3.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra,
            int stdoutTo = -1, int keepFd = -1)
{
    std::vector<std::string> environment = testing_support::EnvironmentWith(extra);
    std::vector<std::string> argStrings = argv;
    const std::vector<char*> args = testing_support::NullTerminated(argStrings);
    const std::vector<char*> envp = testing_support::NullTerminated(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutTo >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutTo, STDOUT_FILENO);
    if (keepFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, keepFd, 3);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argStrings[0].c_str(), &actions, nullptr, args.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Reads `fd` until its end or until `timeout` passes.
inline std::string ReadAll(int fd, std::chrono::milliseconds timeout)
{
    std::string text;
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd readable{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0)
            return text;
        char buffer[256];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// A private X server with one screen of `width` × `height`.
class XServer {
public:
    XServer(const fs::path& xvfb, int width, int height)
    {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0)
            return;
        // Xvfb picks a free display itself and writes its number to descriptor 3 when it is ready.
        m_pid = Spawn({xvfb.string(), "-displayfd", "3", "-screen", "0",
                       std::to_string(width) + "x" + std::to_string(height) + "x24",
                       "-nolisten", "tcp", "-noreset"},
                      {}, -1, pipeFds[1]);
        close(pipeFds[1]);
        std::string number;
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd readable{pipeFds[0], POLLIN, 0};
            if (poll(&readable, 1, 20000) <= 0)
                break;
            char buffer[16];
            const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            number.append(buffer, static_cast<std::size_t>(got));
        }
        close(pipeFds[0]);
        if (number.find('\n') != std::string::npos)
            m_display = ":" + number.substr(0, number.find('\n'));
    }
    ~XServer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// Runs `argv` with `extra` in its environment and returns its standard output once it ends with
// status 0 within `timeout`; nothing otherwise.
inline std::optional<std::string> Output(const std::vector<std::string>& argv,
                                         const std::map<std::string, std::string>& extra,
                                         std::chrono::milliseconds timeout = 10s)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t pid = Spawn(argv, extra, pipeFds[1]);
    close(pipeFds[1]);
    std::string output = ReadAll(pipeFds[0], timeout);
    close(pipeFds[0]);
    if (pid < 0)
        return std::nullopt;
    int status = 0;
    const bool ended
        = testing_support::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

// A window as the compositor shows it: an xdg_toplevel surface of some client.
struct Toplevel {
    std::string title;
    std::string appId;
    int pid = 0;
    int width = 0;  // the surface, with the client's own decorations
    int height = 0;
    int contentWidth = 0;  // its opaque part: what the client draws inside its decorations
    int contentHeight = 0;
};

// A private headless Weston with the desktop shell and its debug protocol, in a runtime folder of
// its own. Clients reach it through Socket(), an absolute path, whatever their XDG_RUNTIME_DIR.
class Weston {
public:
    // The output is larger than the handheld's screen, so that a window of that size fits with
    // the decorations the client draws around it.
    explicit Weston(const fs::path& weston)
    {
        fs::permissions(m_runtime.Path(), fs::perms::owner_all, fs::perm_options::replace);
        const fs::path config = m_runtime.Path() / "weston.ini";
        testing_support::WriteFile(config, "[core]\nidle-time=0\n[shell]\npanel-position=none\n");
        m_pid = Spawn({weston.string(), "--backend=headless-backend.so", "--socket=" + std::string(kSocketName),
                       "--width=1024", "--height=768", "--debug", "--config=" + config.string()},
                      {{"XDG_RUNTIME_DIR", m_runtime.Path().string()}, {"WAYLAND_DISPLAY", ""}, {"DISPLAY", ""}});
        m_ready = m_pid > 0 && testing_support::WaitUntil([this] { return SceneGraph().has_value(); }, 20s);
    }
    ~Weston()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;

    bool Ready() const { return m_ready; }
    std::string Socket() const { return (m_runtime.Path() / kSocketName).string(); }
    std::string RuntimeDir() const { return m_runtime.Path().string(); }

    // The compositor's own account of what it shows, from its debug protocol.
    std::optional<std::string> SceneGraph() const
    {
        return Output({"/usr/bin/weston-debug", "scene-graph"},
                      {{"WAYLAND_DISPLAY", Socket()}, {"XDG_RUNTIME_DIR", RuntimeDir()}});
    }

    // The toplevel windows shown now, the topmost first.
    std::vector<Toplevel> Toplevels() const
    {
        static const std::regex view(
            R"(role xdg_toplevel, PID (\d+), surface ID \d+, top-level window '(.*)' of (.*), 0x[0-9a-f]+\):)");
        static const std::regex position(R"(position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\))");
        static const std::regex opaque(R"(\[opaque: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)\])");
        std::vector<Toplevel> toplevels;
        std::istringstream lines(SceneGraph().value_or(""));
        Toplevel* current = nullptr;
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            if (std::regex_search(line, match, view)) {
                toplevels.push_back({match[2], match[3], std::stoi(match[1])});
                current = &toplevels.back();
            } else if (!current) {
                continue;
            } else if (std::regex_search(line, match, position)) {
                current->width = std::stoi(match[3]) - std::stoi(match[1]);
                current->height = std::stoi(match[4]) - std::stoi(match[2]);
            } else if (std::regex_search(line, match, opaque)) {
                current->contentWidth = std::stoi(match[3]) - std::stoi(match[1]);
                current->contentHeight = std::stoi(match[4]) - std::stoi(match[2]);
            } else if (line.find("[fully opaque]") != std::string::npos) {
                current->contentWidth = current->width;
                current->contentHeight = current->height;
            } else if (line.find("View ") != std::string::npos) {
                current = nullptr;
            }
        }
        return toplevels;
    }

    // The toplevels titled `title`, once at least `count` of them show (or after `timeout`).
    std::vector<Toplevel> WaitForToplevels(const std::string& title, std::size_t count = 1,
                                           std::chrono::milliseconds timeout = 30s) const
    {
        std::vector<Toplevel> found;
        testing_support::WaitUntil(
            [&] {
                found.clear();
                for (const Toplevel& toplevel : Toplevels()) {
                    if (toplevel.title == title && toplevel.contentWidth > 0)
                        found.push_back(toplevel);
                }
                return found.size() >= count;
            },
            timeout);
        return found;
    }

private:
    static constexpr char kSocketName[] = "wayland-vistaloom-test";
    testing_support::TempDir m_runtime;
    pid_t m_pid = -1;
    bool m_ready = false;
};

}  // namespace display_servers
