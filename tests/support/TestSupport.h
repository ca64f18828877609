#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Writes `bytes` to `path`, creating missing parent folders.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
// The whole file, or nothing when it cannot be read.
std::optional<std::string> ReadFile(const std::filesystem::path& path);

// A program folder holding a copy of the built application, so each test has its own INI files,
// job file, tools and single-instance key.
class ProgramFolder : public TempDir {
public:
    ProgramFolder();
    std::filesystem::path Executable() const { return Path() / "vistaloom"; }
};

// This process's environment with `extra` replacing or adding variables, as "NAME=value" strings.
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& extra);
// Pointers to `strings` and a null after them, as posix_spawn takes its arguments and environment;
// valid while `strings` lives unchanged.
std::vector<char*> NullTerminated(std::vector<std::string>& strings);

// A child process with its standard error captured to a file.
class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& extraEnvironment = {});
    ~ChildProcess();  // kills the child if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int Pid() const { return m_pid; }
    // Exit status once the child ends within `timeout` (128 + n for a signal), or nothing.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    void Signal(int signalNumber);
    std::string Stderr() const;
    // Waits up to `timeout` for `text` to appear on the child's standard error.
    bool WaitForStderr(const std::string& text, std::chrono::milliseconds timeout) const;

private:
    int m_pid = -1;
    std::optional<int> m_status;
    TempDir m_output;
};

// Runs copies of the built program offscreen with a private runtime folder of their own (so no
// other test's instance interferes) and their single-instance log on standard error.
class ProgramSession {
public:
    ProgramSession();

    // The environment of every start: offscreen, the runtime folder, the log switched on.
    std::map<std::string, std::string> Environment() const;
    // Starts the program of `folder` and waits until it runs as the instance of its path.
    std::unique_ptr<ChildProcess> StartInstance(const ProgramFolder& folder) const;

private:
    TempDir m_runtime;
};

// Sets an environment variable (removes it, for nullopt) while it lives, then puts the old value or
// its absence back. Calls tzset() both ways, so that a changed TZ takes effect.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_saved;
};

// Sets the whole process locale (LC_ALL) while it lives, then puts the old one back. Applied() says
// whether the locale exists here.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* locale);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    bool Applied() const { return m_applied; }

private:
    std::string m_saved;
    bool m_applied;
};

// Polls `condition` every 10 ms until it holds or `timeout` passes; returns its last value.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace testing_support
