/*
 * Prepares the ground for a run: it clears the previous outcome and manages temporary work
 * folders. A work folder belongs to a live process for as long as the lock file inside it is held.
 * WorkFolder::Make creates the folder and takes the lock, the destructor deletes the folder, and
 * RemoveAbandonedWorkFolders deletes those whose lock it can take itself, such as after a crash.
 */
#include "companions/quiltwise/RunFolders.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quiltwise {
namespace {

constexpr std::string_view kWorkFolderPrefix = "quiltwise-";
constexpr const char* kOwnerLockName = "/owner.lock";

// A file that was never there counts as removed. On false, errno still tells why, and
// ClearLastOutcome reads it.
bool Removed(const std::string& path)
{
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace

std::optional<protocol::Reason> ClearLastOutcome(platform::FileStore& files, const std::string& programFolder,
                                                 const std::string& job)
{
    const std::string result = programFolder + "/" + protocol::kResultFileName;
    if (files.ReplaceWhole(result, protocol::FormatResultFile({protocol::Reason::Stopped, {}, {}}, job)))
        return std::nullopt;
    // The second removal runs only if the first succeeded, so errno below belongs to the one that
    // failed.
    if (Removed(result) && Removed(programFolder + "/" + protocol::kPanoramaFileName))
        return std::nullopt;
    // Removing needs no space: what refuses it is the folder's permission or a read-only mount.
    return errno == EACCES || errno == EPERM || errno == EROFS ? protocol::Reason::FolderReadOnly
                                                                : protocol::Reason::DiskFull;
}

std::optional<WorkFolder> WorkFolder::Make(const std::string& base)
{
    // mkdtemp needs the six X at the very end and overwrites them in place, so `path` then holds
    // the real name.
    std::string path = base + "/" + std::string(kWorkFolderPrefix) + "XXXXXX";
    if (!mkdtemp(path.data()))
        return std::nullopt;
    // Locked under another name first and then renamed: a cleaner that opens the lock file's
    // final name always finds it held.
    const std::string unlocked = path + kOwnerLockName + ".new";
    auto owner = platform::LockFile::Open(unlocked);
    if (!owner || !owner->TryLock() || rename(unlocked.c_str(), (path + kOwnerLockName).c_str()) != 0) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        return std::nullopt;
    }
    return WorkFolder(std::move(path), std::move(*owner));
}

// The exchange leaves the source's path empty, which tells its destructor to delete nothing.
WorkFolder::WorkFolder(WorkFolder&& other) noexcept
    : m_path(std::exchange(other.m_path, {}))
    , m_owner(std::move(other.m_owner))
{
}

WorkFolder::WorkFolder(std::string path, platform::LockFile owner)
    : m_path(std::move(path))
    , m_owner(std::move(owner))
{
}

// The folder goes while m_owner still holds the lock, as members are destroyed after this body.
WorkFolder::~WorkFolder()
{
    if (m_path.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

int RemoveAbandonedWorkFolders(const std::string& base)
{
    DIR* folder = opendir(base.c_str());
    if (!folder)
        return 0;
    int removed = 0;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (!name.starts_with(kWorkFolderPrefix))
            continue;
        const std::string path = base + "/" + name;
        struct stat info { };
        // lstat does not follow links, so a symbolic link with a matching name is skipped, as is
        // another user's folder.
        if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
            continue;
        // A folder without the lock file is not one of ours, or one being made right now.
        auto owner = platform::LockFile::Open(path + kOwnerLockName, false);
        if (!owner || !owner->TryLock())
            continue;
        std::error_code error;
        std::filesystem::remove_all(path, error);
        removed += error ? 0 : 1;
    }
    closedir(folder);
    return removed;
}

std::string WorkFolderBase()
{
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

}  // namespace quiltwise
