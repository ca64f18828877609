#include "platform/FileStore.h"

#include "platform/FileDescriptor.h"

#include <dirent.h>
#include <stdio.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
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

// Reads from `fd` until its end or until `buffer` holds `limit` bytes; `expected` (the size when it
// was opened) only sizes the buffer.
bool ReadAtMost(int fd, std::size_t limit, std::uint64_t expected, std::string& buffer)
{
    buffer.clear();
    buffer.reserve(static_cast<size_t>(std::min<std::uint64_t>(expected, limit)));
    char chunk[65536];
    while (buffer.size() < limit) {
        const ssize_t count = read(fd, chunk, std::min(sizeof chunk, limit - buffer.size()));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            break;
        buffer.append(chunk, static_cast<size_t>(count));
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

// Removes the temporaries of `name` in the folder `dirFd` that a process of ours left when it was
// killed while writing; those of running processes and of other users stay.
void RemoveStaleTemporaries(int dirFd, const std::string& name)
{
    const int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    const std::unique_ptr<DIR, DirCloser> dir(fdopendir(listFd));
    if (!dir) {
        close(listFd);
        return;
    }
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

// A new unique temporary name of `name`'s, relative to its folder.
std::string TemporaryName(const std::string& name)
{
    static std::atomic<unsigned> counter = 0;
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return TemporaryPrefix(name) + std::to_string(getpid()) + "." + std::to_string(now) + "."
        + std::to_string(counter++) + ".tmp";
}

// Creates a new temporary of `name`'s in the folder `dirFd` with `mode` already set; its name
// relative to the folder goes to `temporary`.
int CreateTemporary(int dirFd, const std::string& name, mode_t mode, bool exactMode, std::string& temporary)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = TemporaryName(name);
        const int fd = openat(dirFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW,
                              mode & 0777);
        if (fd < 0 && errno == EEXIST)
            continue;
        // The umask may have taken bits away; put them back before a byte is written.
        if (fd >= 0 && exactMode && fchmod(fd, mode) != 0) {
            close(fd);
            unlinkat(dirFd, temporary.c_str(), 0);
            return -1;
        }
        return fd;
    }
    return -1;
}

// Writes `head`, then `source`'s bytes from `offset` on, to `fd`.
bool WriteHeadAndFile(int fd, std::string_view head, const std::string& source, std::uint64_t offset)
{
    const FileDescriptor in(open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat status { };
    if (in.Get() < 0 || fstat(in.Get(), &status) != 0 || !S_ISREG(status.st_mode) || !WriteAll(fd, head))
        return false;
    std::unique_ptr<char[]> chunk(new char[1 << 20]);
    for (auto position = static_cast<off_t>(offset);;) {
        const ssize_t count = pread(in.Get(), chunk.get(), 1 << 20, position);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            return true;
        if (!WriteAll(fd, std::string_view(chunk.get(), static_cast<size_t>(count))))
            return false;
        position += count;
    }
}

// Gives the temporary `temporary` in `dirFd` the name `name` unless a file holds it: EEXIST then.
int NameWithoutReplacing(int dirFd, const std::string& temporary, const std::string& name)
{
    if (renameat2(dirFd, temporary.c_str(), dirFd, name.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without the flag: a hard link never replaces either.
    if (linkat(dirFd, temporary.c_str(), dirFd, name.c_str(), 0) != 0)
        return errno;
    unlinkat(dirFd, temporary.c_str(), 0);
    return 0;
}

// The folder of a file to be written, for the *at calls: readable where possible (to list and sync
// it), else a bare path handle, which still names its files.
int OpenFolder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0 || errno != EACCES ? fd : open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

void SyncFolder(int dirFd)
{
    if (dirFd >= 0)
        fsync(dirFd);
}

// Makes the temporary that is to replace the file `name` in `folderFd`, whose status is `existing`
// (null for a new file): true once it holds the new bytes, synced, its name in `temporary` (which
// is removed on failure when set).
using TemporaryMaker
    = std::function<bool(int folderFd, const std::string& name, const struct stat* existing, std::string& temporary)>;

// Renames the temporary that `makeTemporary` makes beside the file `name` in `folderFd` over it,
// after removing the temporaries that ended processes left for it.
bool RenameTemporaryOver(int folderFd, const std::string& name, const struct stat* existing,
                         const TemporaryMaker& makeTemporary)
{
    RemoveStaleTemporaries(folderFd, name);
    std::string temporary;
    if (!makeTemporary(folderFd, name, existing, temporary)
        || renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) != 0) {
        if (!temporary.empty())
            unlinkat(folderFd, temporary.c_str(), 0);
        return false;
    }
    return true;
}

// Replaces the file at `path` whole with what `makeTemporary` makes, as ReplaceWhole describes.
bool ReplaceWholeWith(const std::string& path, const TemporaryMaker& makeTemporary)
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
        if (probe.Get() < 0)
            return false;
    }

    const auto [folderPart, name] = SplitPath(target);
    const FileDescriptor folderFd(OpenFolder(FolderToOpen(folderPart)));
    if (folderFd.Get() < 0)
        return false;
    if (!RenameTemporaryOver(folderFd.Get(), name, exists ? &existing : nullptr, makeTemporary))
        return false;
    SyncFolder(folderFd.Get());
    return true;
}

// A temporary with the replaced file's permission bits from the start (a new file's follow the
// umask), filled by `write` and synced before the rename, so a crash leaves the old contents or the
// new, never a torn file.
bool WriteTemporary(int folderFd, const std::string& name, const struct stat* existing, std::string& temporary,
                    const std::function<bool(int fd)>& write)
{
    FileDescriptor fd(
        CreateTemporary(folderFd, name, existing ? existing->st_mode & 07777 : 0666, existing != nullptr, temporary));
    if (fd.Get() < 0) {
        temporary.clear();
        return false;
    }
    const bool written = write(fd.Get()) && fsync(fd.Get()) == 0;
    return fd.Close() && written;
}

// Replaces the entry `name` of `folder` through its descriptor with a new file of exactly
// `permissions`, synced when `sync` says so.
bool ReplaceEntry(int folderFd, const std::string& name, std::string_view contents, unsigned permissions, bool sync)
{
    if (folderFd < 0 || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return false;
    const bool replaced = RenameTemporaryOver(
        folderFd, name, nullptr, [&](int dirFd, const std::string& fileName, const struct stat*, std::string& temporary) {
            FileDescriptor fd(CreateTemporary(dirFd, fileName, static_cast<mode_t>(permissions & 07777), true, temporary));
            if (!fd.IsOpen()) {
                temporary.clear();
                return false;
            }
            const bool written = WriteAll(fd.Get(), contents) && (!sync || fsync(fd.Get()) == 0);
            return fd.Close() && written;
        });
    if (replaced && sync)
        SyncFolder(folderFd);
    return replaced;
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
    if (path.empty())
        return false;
    const auto [folderPart, name] = SplitPath(path);
    const FileDescriptor folderFd(OpenFolder(FolderToOpen(folderPart)));
    return ReplaceEntry(folderFd.Get(), name, contents, permissions, false);
}

bool ReplaceDisposable(const CheckedFolder& folder, const std::string& name, std::string_view contents,
                       unsigned permissions)
{
    return ReplaceEntry(folder.fd.Get(), name, contents, permissions, false);
}

bool PosixFileStore::ReadRegularFile(const std::string& path, std::size_t maxSize, std::string& contents)
{
    std::uint64_t size = 0;
    const FileDescriptor fd = OpenRegularFile(path, size);
    if (!fd.IsOpen() || size > maxSize)
        return false;
    // One byte past the limit tells a file that grew while it was read.
    std::string buffer;
    if (!ReadAtMost(fd.Get(), maxSize == SIZE_MAX ? maxSize : maxSize + 1, size, buffer) || buffer.size() > maxSize)
        return false;
    contents = std::move(buffer);
    return true;
}

bool PosixFileStore::ReadFileStart(const std::string& path, std::size_t limit, std::string& contents, FileStamp& stamp)
{
    std::uint64_t size = 0;
    const FileDescriptor fd = OpenRegularFile(path, size);
    struct stat status { };
    if (!fd.IsOpen() || fstat(fd.Get(), &status) != 0)
        return false;
    std::string buffer;
    if (!ReadAtMost(fd.Get(), limit, size, buffer))
        return false;
    contents = std::move(buffer);
    stamp = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
             static_cast<std::int64_t>(status.st_mtim.tv_sec), static_cast<std::int64_t>(status.st_mtim.tv_nsec),
             static_cast<std::uint64_t>(status.st_size)};
    return true;
}

bool PosixFileStore::ReplaceWhole(const std::string& path, std::string_view contents)
{
    return ReplaceWholeWith(path, [contents](int folderFd, const std::string& name, const struct stat* existing,
                                             std::string& temporary) {
        return WriteTemporary(folderFd, name, existing, temporary, [contents](int fd) { return WriteAll(fd, contents); });
    });
}

Publication PosixFileStore::PublishNew(const std::string& folder, const NameForAttempt& nameFor, int maxNames,
                                       std::string_view head, const std::string& source, std::uint64_t sourceOffset)
{
    // Held open from here on, so that the folder checked is the folder written.
    const FileDescriptor folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat status { };
    if (folderFd.Get() < 0 || fstat(folderFd.Get(), &status) != 0)
        return {{}, errno};
    if (status.st_uid != geteuid())
        return {{}, EACCES};
    constexpr const char* kTemporaryOwner = "new-file";
    RemoveStaleTemporaries(folderFd.Get(), kTemporaryOwner);
    std::string temporary;
    FileDescriptor fd(CreateTemporary(folderFd.Get(), kTemporaryOwner, 0666, false, temporary));
    if (fd.Get() < 0)
        return {{}, errno};
    bool written = WriteHeadAndFile(fd.Get(), head, source, sourceOffset) && fsync(fd.Get()) == 0;
    int error = written ? 0 : (errno ? errno : EIO);
    if (!fd.Close() && written) {
        written = false;
        error = errno;
    }
    for (int number = 1; written && number <= maxNames; ++number) {
        const std::string name = nameFor(number);
        error = NameWithoutReplacing(folderFd.Get(), temporary, name);
        if (error == 0) {
            SyncFolder(folderFd.Get());
            return {(folder.ends_with('/') ? folder : folder + "/") + name, 0};
        }
        if (error != EEXIST)
            break;
    }
    unlinkat(folderFd.Get(), temporary.c_str(), 0);
    return {{}, error};
}

bool PosixFileStore::ReplaceEntryWithFile(const std::string& path, const std::string& source)
{
    if (path.empty())
        return false;
    const auto [folderPart, name] = SplitPath(path);
    const FileDescriptor folderFd(OpenFolder(FolderToOpen(folderPart)));
    struct stat existing { };
    if (!folderFd.IsOpen()
        || (fstatat(folderFd.Get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(existing.st_mode)))
        return false;
    const bool replaced = RenameTemporaryOver(
        folderFd.Get(), name, nullptr,
        [&source](int dirFd, const std::string& fileName, const struct stat*, std::string& temporary) {
            for (int attempt = 0; attempt < 100; ++attempt) {
                temporary = TemporaryName(fileName);
                if (linkat(AT_FDCWD, source.c_str(), dirFd, temporary.c_str(), 0) == 0)
                    return true;
                if (errno != EEXIST)
                    break;
            }
            // Another file system, or one without hard links: a copy.
            temporary.clear();
            return WriteTemporary(dirFd, fileName, nullptr, temporary,
                                  [&source](int fd) { return WriteHeadAndFile(fd, {}, source, 0); });
        });
    if (replaced)
        SyncFolder(folderFd.Get());
    return replaced;
}

bool PosixFileStore::ReplaceWholeIn(const CheckedFolder& folder, const std::string& name, std::string_view contents,
                                    unsigned permissions)
{
    return ReplaceEntry(folder.fd.Get(), name, contents, permissions, true);
}

FileStore& RealFileStore()
{
    static PosixFileStore store;
    return store;
}

}  // namespace platform
