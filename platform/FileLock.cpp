/*
 * Opens a file without waiting and takes an exclusive flock on it, with the descriptor as the
 * object's whole state. Open hands out an object that holds no lock yet; TryLock or LockWithin
 * then takes it. Closing the descriptor, on destruction or move assignment, gives it up.
 */
#include "platform/FileLock.h"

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

bool LockFile::TryLock()
{
    for (;;) {
        if (flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool LockFile::LockWithin(std::chrono::milliseconds patience, const std::function<bool()>& giveUp)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (TryLock())
            return true;
        // Tested after a try, so zero patience still tries once; 250 ms gives tries near 0, 100,
        // 200 and 300 ms.
        if (giveUp() || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace platform
