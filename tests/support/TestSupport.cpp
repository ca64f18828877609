/*
 * Gives tests throwaway folders, child processes and process-wide settings that are undone when
 * their object ends. ProgramSession starts a program copy through ChildProcess, which sends
 * standard error to a file in a folder of its own; waiting means polling that file or waitpid
 * through WaitUntil. Environment and locale belong to the whole process, so nested scoped objects
 * restore the right values only when they end in reverse order.
 */
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;

TempDir::TempDir()
{
    // mkdtemp replaces the X characters in place, so the string must be writable and holds the
    // real name afterwards.
    std::string pattern = (fs::temp_directory_path() / "vistaloom-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // A destructor must not throw, so errors are collected here and dropped.
    std::error_code ignored;
    // Tests may leave folders without permissions behind; give them back so removal succeeds.
    for (auto it = fs::recursive_directory_iterator(m_path, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // Links are left out because changing permissions follows them and would alter a folder
        // outside this one. The rights are added before the iterator moves on, which is when it
        // enters the folder.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_path, ignored);
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // A failed open leaves the stream in a failed state too, so one check covers opening and
    // writing.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::optional<std::string> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream contents;
    // For an empty file this marks `contents` as failed, but str() still gives an empty string, so
    // empty and unreadable files stay distinct.
    contents << in.rdbuf();
    return contents.str();
}

ProgramFolder::ProgramFolder()
{
    fs::copy_file(VISTALOOM_EXE, Executable());
}

std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& extra)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        // Leaves out the variables that `extra` sets, so that no name appears twice.
        if (!extra.contains(variable.substr(0, variable.find('='))))
            environment.push_back(variable);
    }
    for (const auto& [name, value] : extra)
        environment.push_back(name + "=" + value);
    return environment;
}

std::vector<char*> NullTerminated(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    // By reference, since the pointers go into the caller's own strings; a copy would leave them
    // dangling.
    for (std::string& text : strings)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

ChildProcess::ChildProcess(const fs::path& executable, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& extraEnvironment)
{
    // These strings own the memory behind argv and envp and must live until posix_spawn returns.
    std::vector<std::string> environment = EnvironmentWith(extraEnvironment);
    std::vector<std::string> argvStrings{executable.string()};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    const std::vector<char*> argv = NullTerminated(argvStrings);
    const std::vector<char*> envp = NullTerminated(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string errPath = (m_output.Path() / "stderr").string();
    // A file, unlike a pipe, cannot fill up and block a child whose output nobody reads.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // posix_spawn returns the error number instead of setting errno.
    const int error = posix_spawn(&m_pid, argvStrings[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + executable.string() + ": " + std::strerror(error));
}

ChildProcess::~ChildProcess()
{
    // No status means the child has not been reaped, so the pid is still its own. The waitpid
    // after the kill keeps it from staying a zombie.
    if (!m_status) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout)
{
    WaitUntil(
        [this] {
            // A child can be reaped only once, so a status found earlier is kept and later calls
            // return it.
            if (m_status)
                return true;
            int status = 0;
            // waitpid gives 0 while the child runs. An exit with 3 is stored as 3, an end by
            // signal 9 as 128 + 9 = 137.
            if (waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_status.has_value();
        },
        timeout);
    return m_status;
}

void ChildProcess::Signal(int signalNumber)
{
    // Once the child is reaped the system may give its pid to another process.
    if (!m_status)
        kill(m_pid, signalNumber);
}

std::string ChildProcess::Stderr() const
{
    return ReadFile(m_output.Path() / "stderr").value_or("");
}

bool ChildProcess::WaitForStderr(const std::string& text, std::chrono::milliseconds timeout) const
{
    // Reads the whole file at each poll, so text written before the call counts as well.
    return WaitUntil([&] { return Stderr().find(text) != std::string::npos; }, timeout);
}

ProgramSession::ProgramSession()
{
    fs::permissions(m_runtime.Path(), fs::perms::owner_all, fs::perm_options::replace);
}

std::map<std::string, std::string> ProgramSession::Environment() const
{
    return {{"QT_QPA_PLATFORM", "offscreen"},
            {"XDG_RUNTIME_DIR", m_runtime.Path().string()},
            {"QT_LOGGING_RULES", "vistaloom.instance.debug=true"}};
}

std::unique_ptr<ChildProcess> ProgramSession::StartInstance(const ProgramFolder& folder) const
{
    auto child = std::make_unique<ChildProcess>(folder.Executable(), std::vector<std::string>{}, Environment());
    // The line appears only with the logging rule from Environment. On a timeout the exception
    // destroys `child`, which kills the process.
    if (!child->WaitForStderr("listening as the running instance", std::chrono::seconds(20)))
        throw std::runtime_error("the program did not come up: " + child->Stderr());
    return child;
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value)
    : m_name(std::move(name))
{
    // Copied at once, because setenv may invalidate the pointer from getenv.
    if (const char* saved = std::getenv(m_name.c_str()))
        m_saved = saved;
    if (value)
        setenv(m_name.c_str(), value->c_str(), 1);
    else
        unsetenv(m_name.c_str());
    tzset();
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
{
    if (m_saved)
        setenv(m_name.c_str(), m_saved->c_str(), 1);
    else
        unsetenv(m_name.c_str());
    tzset();
}

// The old name is copied into m_saved before the second call, which may overwrite the string
// setlocale returned. An unknown locale gives null and changes nothing.
ScopedLocale::ScopedLocale(const char* locale)
    : m_saved(std::setlocale(LC_ALL, nullptr))
    , m_applied(std::setlocale(LC_ALL, locale) != nullptr)
{
}

ScopedLocale::~ScopedLocale()
{
    std::setlocale(LC_ALL, m_saved.c_str());
}

}  // namespace testing_support
