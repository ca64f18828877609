#include "platform/FileLock.h"

#include "platform/FileDescriptor.h"
#include "platform/FileStore.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

std::optional<LockFile> LockFile::Open(const std::string& path, bool create)
{
    // O_NONBLOCK: a FIFO put in its place is never waited on.
    const int fd
        = open(path.c_str(), O_RDWR | (create ? O_CREAT : 0) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return std::nullopt;
    struct stat info { };
    // Checked on the open descriptor, so the file judged is the one locked later.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return std::nullopt;
    }
    return LockFile(fd);
}

LockFile::LockFile(LockFile&& other) noexcept
    : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

LockFile& LockFile::operator=(LockFile&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

LockFile::~LockFile()
{
    if (m_fd >= 0)
        close(m_fd);
}

namespace {

// The lock file `name` in the folder `folderFd`, opened for reading only (flock needs no more, so a
// read-only lock file still serves) and never blocking on a FIFO; empty unless a regular file.
FileDescriptor OpenLockable(int folderFd, const std::string& name)
{
    FileDescriptor fd(
        openat(folderFd, name.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600));
    struct stat info { };
    if (!fd.IsOpen() || fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    return fd;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Tries `attempt` every 100 ms until it holds, `deadline` passes or `giveUp` says so.
bool RetryUntil(const std::function<bool()>& attempt, std::chrono::steady_clock::time_point deadline,
                const std::function<bool()>& giveUp)
{
    for (;;) {
        if (attempt())
            return true;
        if (giveUp() || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool TryFlock(int fd, int operation)
{
    for (;;) {
        if (flock(fd, operation | LOCK_NB) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

}  // namespace

FolderLockOutcome LockFile::TakeInFolder(const std::string& folder, const std::string& name,
                                         std::chrono::milliseconds patience, const std::function<bool()>& giveUp,
                                         std::optional<LockFile>& lock)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    const FileDescriptor folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.IsOpen())
        return FolderLockOutcome::kFolderReadOnly;
    // Each round ends with the lock taken, or finds its file replaced by someone else meanwhile;
    // a bounded number, so that a folder rewritten without end cannot keep us here.
    for (int round = 0; round < 10; ++round) {
        FileDescriptor fd;
        {
            // Held while the name is looked at and perhaps replaced, never longer.
            if (!RetryUntil([&] { return TryFlock(folderFd.Get(), LOCK_EX); }, deadline, giveUp))
                return giveUp() ? FolderLockOutcome::kGivenUp : FolderLockOutcome::kBusy;
            fd = OpenLockable(folderFd.Get(), name);
            if (!fd.IsOpen()) {
                struct stat standing { };
                if (fstatat(folderFd.Get(), name.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0
                    && S_ISDIR(standing.st_mode)) {
                    flock(folderFd.Get(), LOCK_UN);
                    return FolderLockOutcome::kInTheWay;
                }
                if (!ReplaceDisposable(folder + "/" + name, {}, 0600)) {
                    const int error = errno;
                    flock(folderFd.Get(), LOCK_UN);
                    return error == EPERM ? FolderLockOutcome::kInTheWay : FolderLockOutcome::kFolderReadOnly;
                }
                fd = OpenLockable(folderFd.Get(), name);
            }
            flock(folderFd.Get(), LOCK_UN);
            if (!fd.IsOpen())
                return FolderLockOutcome::kFolderReadOnly;
        }
        LockFile candidate(fd.Release());
        if (!RetryUntil([&] { return candidate.TryLock(); }, deadline, giveUp))
            return giveUp() ? FolderLockOutcome::kGivenUp : FolderLockOutcome::kBusy;
        if (candidate.IsAt(folderFd.Get(), name)) {
            lock.emplace(std::move(candidate));
            return FolderLockOutcome::kTaken;
        }
    }
    return FolderLockOutcome::kBusy;
}

bool LockFile::IsAt(int folderFd, const std::string& name) const
{
    struct stat held { };
    struct stat standing { };
    return fstat(m_fd, &held) == 0 && fstatat(folderFd, name.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0
        && SameFile(held, standing);
}

bool IsLockHeld(const std::string& path)
{
    const FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat info { };
    if (!fd.IsOpen() || fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // A shared lock conflicts only with a holder's exclusive one, and is let go at once.
    if (TryFlock(fd.Get(), LOCK_SH)) {
        flock(fd.Get(), LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

bool LockFile::TryLock()
{
    return TryFlock(m_fd, LOCK_EX);
}

bool LockFile::LockWithin(std::chrono::milliseconds patience, const std::function<bool()>& giveUp)
{
    return RetryUntil([this] { return TryLock(); }, std::chrono::steady_clock::now() + patience, giveUp);
}

}  // namespace platform
