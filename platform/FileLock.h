#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// How LockFile::TakeInFolder ended.
enum class FolderLockOutcome {
    kTaken,
    kBusy,  // another process held it all the time
    kGivenUp,  // `giveUp` said so
    kFolderReadOnly,  // the folder cannot be opened, or the lock file neither opened nor replaced there
    kInTheWay,  // a folder, or a file the folder's sticky bit keeps, stands at the lock's name
};

// An exclusive lock (flock) on a file, held until the object goes or the process ends, however it
// ends: a killed holder never leaves it taken.
class LockFile {
public:
    // Opens the regular file at `path`, creating it (mode 0600) when missing and `create` says so;
    // a link or anything but a regular file is refused. Nothing when it cannot be opened.
    static std::optional<LockFile> Open(const std::string& path, bool create = true);

    // Takes the lock on the file `name` in `folder` that runs of one program share to work one at
    // a time, made 0600 when missing, waiting as LockWithin does. Whatever stands at the name and
    // cannot be locked by this user (a FIFO, a symbolic link, a file of root's that this user cannot
    // read) is replaced whole by a new lock file, with the folder itself locked meanwhile so that
    // two runs never replace each other's; a lock whose file left its name before it was taken is
    // taken again at the new one. `lock` holds the lock on kTaken.
    static FolderLockOutcome TakeInFolder(const std::string& folder, const std::string& name,
                                          std::chrono::milliseconds patience, const std::function<bool()>& giveUp,
                                          std::optional<LockFile>& lock);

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
    // Whether this lock's file still stands at `name` in the folder `folderFd`.
    bool IsAt(int folderFd, const std::string& name) const;

    explicit LockFile(int fd)
        : m_fd(fd)
    {
    }

    int m_fd = -1;
};

// Whether a process holds the lock on the regular file at `path` (a link is not followed); false
// when nobody does or it cannot be told. Takes nothing for longer than the look.
bool IsLockHeld(const std::string& path);

}  // namespace platform
