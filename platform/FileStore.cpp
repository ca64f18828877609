#include "platform/FileStore.h"

#include "platform/FileDescriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <memory>

namespace platform {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t count = write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(count));
    }
    return true;
}

// The file that a replacement must land on: the final target when `path` is a symbolic link, so
// the link stays a link.
std::string ReplacementTarget(const std::string& path)
{
    struct stat status { };
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        return path;
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return path;
    std::string target = resolved;
    std::free(resolved);
    return target;
}

// The folder part with its "/" ("" for a bare name) and the name.
std::pair<std::string, std::string> SplitPath(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {std::string(), path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The folder to open for a scan or a sync: "." for a bare name, "/" for a file in the root.
std::string FolderToOpen(const std::string& folderPart)
{
    if (folderPart.empty())
        return ".";
    return folderPart.size() == 1 ? folderPart : folderPart.substr(0, folderPart.size() - 1);
}

// Temporary names: "." + name + "." + pid + "." + clock + "." + counter + ".tmp", so that each is
// unique and tells which process made it.
std::string TemporaryPrefix(const std::string& name)
{
    return "." + name + ".";
}

// The pid in a temporary name of `name`'s, or 0 when `candidate` is not one.
pid_t PidOfTemporary(std::string_view candidate, const std::string& name)
{
    const std::string prefix = TemporaryPrefix(name);
    constexpr std::string_view kSuffix = ".tmp";
    if (!candidate.starts_with(prefix) || !candidate.ends_with(kSuffix))
        return 0;
    std::string_view numbers
        = candidate.substr(prefix.size(), candidate.size() - prefix.size() - kSuffix.size());
    pid_t pid = 0;
    for (int field = 0; field < 3; ++field) {
        const char* end = numbers.data() + numbers.size();
        unsigned long long value = 0;
        const auto [next, error] = std::from_chars(numbers.data(), end, value);
        if (error != std::errc() || next == numbers.data())
            return 0;
        if (field == 0) {
            if (value == 0 || value > 0x7fffffffULL)
                return 0;
            pid = static_cast<pid_t>(value);
        }
        numbers.remove_prefix(static_cast<size_t>(next - numbers.data()));
        if (field < 2) {
            if (!numbers.starts_with('.'))
                return 0;
            numbers.remove_prefix(1);
        }
    }
    return numbers.empty() ? pid : 0;
}

// Removes the temporaries of `name` in `folder` that a process of ours left when it was killed
// during a replacement; those of running processes and of other users stay.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name)
{
    const std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir)
        return;
    const int dirFd = dirfd(dir.get());
    while (const dirent* item = readdir(dir.get())) {
        const pid_t pid = PidOfTemporary(item->d_name, name);
        if (pid == 0 || pid == getpid())
            continue;
        struct stat status { };
        if (fstatat(dirFd, item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)
            || status.st_uid != geteuid())
            continue;
        if (kill(pid, 0) != 0 && errno == ESRCH)
            unlinkat(dirFd, item->d_name, 0);
    }
}

// Creates a new file beside the target with `mode` already set; its path goes to `path`.
int CreateTemporary(const std::string& folderPart, const std::string& name, mode_t mode, bool exactMode,
                    std::string& path)
{
    static std::atomic<unsigned> counter = 0;
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = folderPart + TemporaryPrefix(name) + std::to_string(getpid()) + "." + std::to_string(now) + "."
            + std::to_string(counter++) + ".tmp";
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode & 0777);
        if (fd < 0 && errno == EEXIST)
            continue;
        // The umask may have taken bits away; put them back before a byte is written.
        if (fd >= 0 && exactMode && fchmod(fd, mode) != 0) {
            close(fd);
            unlink(path.c_str());
            return -1;
        }
        return fd;
    }
    return -1;
}

// Writes `contents` to a new temporary beside `target` with `mode` (exactly, or as the umask leaves
// it), then renames it over `target`; synced, the file and then its folder reach the disk before
// the rename and the return.
bool WriteAndRename(const std::string& target, std::string_view contents, mode_t mode, bool exactMode,
                    bool synced)
{
    const auto [folderPart, name] = SplitPath(target);
    const std::string folder = FolderToOpen(folderPart);
    RemoveStaleTemporaries(folder, name);
    std::string temporary;
    FileDescriptor fd(CreateTemporary(folderPart, name, mode, exactMode, temporary));
    if (!fd.IsOpen())
        return false;
    // Synced before the rename, so a crash leaves the old contents or the new, never a torn file.
    bool written = WriteAll(fd.Get(), contents) && (!synced || fsync(fd.Get()) == 0);
    written = fd.Close() && written;
    if (!written || rename(temporary.c_str(), target.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    if (!synced)
        return true;
    const FileDescriptor folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.IsOpen())
        fsync(folderFd.Get());
    return true;
}

}  // namespace

FileDescriptor OpenRegularFile(const std::string& path, std::uint64_t& size, LinkPolicy links)
{
    // Non-blocking, so that a FIFO in the file's place cannot hang the open; a device is refused
    // after it (/dev/zero never ends).
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (links == LinkPolicy::kRefuse ? O_NOFOLLOW : 0);
    FileDescriptor fd(open(path.c_str(), flags));
    struct stat status { };
    if (!fd.IsOpen() || fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    // Reads of a regular file never block anyway; the flag goes so that the descriptor behaves as
    // any other would in the hands of a library.
    const int statusFlags = fcntl(fd.Get(), F_GETFL);
    if (statusFlags < 0 || fcntl(fd.Get(), F_SETFL, statusFlags & ~O_NONBLOCK) != 0)
        return {};
    size = static_cast<std::uint64_t>(status.st_size);
    return fd;
}

bool ReplaceDisposable(const std::string& path, std::string_view contents, unsigned permissions)
{
    return !path.empty() && WriteAndRename(path, contents, static_cast<mode_t>(permissions & 07777), true, false);
}

bool PosixFileStore::ReadRegularFile(const std::string& path, std::size_t maxSize, std::string& contents)
{
    std::uint64_t size = 0;
    const FileDescriptor fd = OpenRegularFile(path, size);
    if (!fd.IsOpen() || size > maxSize)
        return false;
    std::string buffer;
    buffer.reserve(static_cast<size_t>(size));
    char chunk[65536];
    for (;;) {
        const ssize_t count = read(fd.Get(), chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            break;
        buffer.append(chunk, static_cast<size_t>(count));
        // The file may grow while it is read.
        if (buffer.size() > maxSize)
            return false;
    }
    contents = std::move(buffer);
    return true;
}

bool PosixFileStore::ReplaceWhole(const std::string& path, std::string_view contents)
{
    if (path.empty())
        return false;
    const std::string target = ReplacementTarget(path);
    struct stat existing { };
    const bool exists = stat(target.c_str(), &existing) == 0;
    if (exists) {
        // The rename would replace a file that we may not write, or a folder.
        if (!S_ISREG(existing.st_mode))
            return false;
        const FileDescriptor probe(open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!probe.IsOpen())
            return false;
    }
    // A new file's bits follow the umask.
    return WriteAndRename(target, contents, exists ? existing.st_mode & 07777 : 0666, exists, true);
}

FileStore& RealFileStore()
{
    static PosixFileStore store;
    return store;
}

}  // namespace platform
