#pragma once

#include "tests/support/TestSupport.h"
#include "handheld/TextEncoding.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// The value of m_strIDCardEXE in the text of a settings file (its lines may start with a marker
// character), "" without one.
inline std::string RememberedFolder(const std::string& ini)
{
    constexpr std::string_view key = "m_strIDCardEXE=";
    std::istringstream lines(ini);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(key);
        if (at <= 1) {
            const std::size_t start = at + key.size();
            return line.substr(start, line.find_last_not_of('\r') + 1 - start);
        }
    }
    return "";
}

// A temporary program folder with the recording helper tool installed under the tools' names.
// The tools append their start and end to "tools.log" there; see tests/tools/RecordingTool.cpp.
class ToolFolder : public testing_support::TempDir {
public:
    // `programFolder`: where the program folder lies inside the temporary folder, as an install
    // lays it out below its prefix (Root()); empty for the temporary folder itself.
    explicit ToolFolder(const std::filesystem::path& programFolder = {})
        : m_folder(programFolder.empty() ? TempDir::Path() : TempDir::Path() / programFolder)
    {
        std::filesystem::create_directories(m_folder);
    }

    const std::filesystem::path& Path() const { return m_folder; }
    const std::filesystem::path& Root() const { return TempDir::Path(); }
    std::filesystem::path operator/(const std::string& name) const { return m_folder / name; }

    enum class Tool {
        Present,
        Missing,
        NotExecutable,
        Crashes,
        Held,  // runs until Release()
    };

    void Install(const std::string& name, Tool tool) const
    {
        namespace fs = std::filesystem;
        if (tool == Tool::Missing)
            return;
        fs::remove(Path() / name);  // an installed companion, say
        fs::copy_file(VISTALOOM_RECORDING_TOOL, Path() / name);
        if (tool == Tool::NotExecutable)
            fs::permissions(Path() / name, fs::perms::owner_exec | fs::perms::group_exec |
                                               fs::perms::others_exec, fs::perm_options::remove);
        if (tool == Tool::Crashes)
            testing_support::WriteFile(Path() / (name + ".crash"), "");
        if (tool == Tool::Held)
            testing_support::WriteFile(Path() / (name + ".hold"), "");
    }
    void Release(const std::string& name) const
    {
        testing_support::WriteFile(Path() / (name + ".release"), "");
    }

    std::wstring AppDir() const { return FromMultiByte(Path().string()); }
    std::filesystem::path Log() const { return Path() / "tools.log"; }

    // Appends one line to the tools' log, as a tool would.
    void Note(const std::string& text) const
    {
        const std::string line = text + "\n";
        const int fd = open(Log().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
        close(fd);
    }

    // The log's lines cut to their first two words ("Quiltwise start").
    std::vector<std::string> Events() const
    {
        std::vector<std::string> events;
        std::istringstream lines(testing_support::ReadFile(Log()).value_or(""));
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string first, second;
            words >> first >> second;
            events.push_back(first + " " + second);
        }
        return events;
    }
    bool Logged(const std::string& event) const
    {
        for (const std::string& logged : Events()) {
            if (logged == event)
                return true;
        }
        return false;
    }
    // The full line of `name`'s start.
    std::string StartLine(const std::string& name) const
    {
        std::istringstream lines(testing_support::ReadFile(Log()).value_or(""));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(name + " start", 0) == 0)
                return line;
        }
        return "";
    }

private:
    std::filesystem::path m_folder;
};
