// A stand-in for the stitcher and the viewer. Copied into a program folder under either name, it
// appends "<name> start ..." and "<name> end" lines to "tools.log" in its own folder. Files beside
// it steer it:
//   <name>.hold   after the start line, wait until <name>.release appears (gives up after 2 min)
//   <name>.crash  after the start line (and any hold), abort
// The start line also tells how many arguments it got, how many descriptors beyond 0-2 are open,
// its working folder, the value of VISTALOOM_TOOL_PROBE and the launcher's tokens it was given
// (XDG_ACTIVATION_TOKEN, DESKTOP_STARTUP_ID).
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

void Append(const fs::path& log, const std::string& line)
{
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // One write per line: O_APPEND keeps concurrent writers' lines whole.
    [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
    close(fd);
}

int OpenDescriptorsBeyondStandard()
{
    DIR* folder = opendir("/proc/self/fd");
    if (!folder)
        return -1;
    int count = 0;
    while (const dirent* entry = readdir(folder)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd > 2 && fd != dirfd(folder))
            ++count;
    }
    closedir(folder);
    return count;
}

}  // namespace

int main(int argc, char* argv[])
{
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path folder = self.parent_path();
    const std::string name = fs::path(argv[0]).filename().string();
    const fs::path log = folder / "tools.log";
    const char* probe = std::getenv("VISTALOOM_TOOL_PROBE");
    const char* activation = std::getenv("XDG_ACTIVATION_TOKEN");
    const char* startup = std::getenv("DESKTOP_STARTUP_ID");

    const int descriptors = OpenDescriptorsBeyondStandard();
    Append(log, name + " start args=" + std::to_string(argc - 1) + " fds=" + std::to_string(descriptors) +
                    " cwd=" + fs::current_path().string() + " probe=" + (probe ? probe : "") +
                    " tokens=" + (activation ? activation : "") + "," + (startup ? startup : "") + "\n");

    if (fs::exists(folder / (name + ".hold"))) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!fs::exists(folder / (name + ".release")) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fs::exists(folder / (name + ".crash")))
        std::abort();

    Append(log, name + " end\n");
    return 3;  // a failure status, which nobody reads
}
