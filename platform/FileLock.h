#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// An exclusive lock (flock) on a file, held until the object goes or the process ends, however it
// ends: a killed holder never leaves it taken.
class LockFile {
public:
    // Opens the regular file at `path`, creating it (mode 0600) when missing and `create` says so;
    // a link or anything but a regular file is refused. Nothing when it cannot be opened.
    static std::optional<LockFile> Open(const std::string& path, bool create = true);

    LockFile(LockFile&& other) noexcept;
    LockFile& operator=(LockFile&& other) noexcept;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile();

    // Takes the lock if no one holds it. True when this object holds it now.
    bool TryLock();
    // Tries until the lock is taken, `patience` has passed or `giveUp` says so. True when taken.
    bool LockWithin(std::chrono::milliseconds patience, const std::function<bool()>& giveUp);

private:
    explicit LockFile(int fd)
        : m_fd(fd)
    {
    }

    int m_fd = -1;
};

}  // namespace platform
