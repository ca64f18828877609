#pragma once

#include "platform/FileLock.h"
#include "platform/FileStore.h"
#include "protocol/StitchResult.h"

#include <optional>
#include <string>

namespace quiltwise {

// Makes the program folder's outcome say "stopped" for the job `job` (a protocol::JobIdentity)
// until it ends, so a killed run never leaves the last job's word. Where even that cannot be
// written (a full disk), the last job's result and panorama are removed, which needs no space.
// When neither worked, why the job must not start: FolderReadOnly or DiskFull.
std::optional<protocol::Reason> ClearLastOutcome(platform::FileStore& files, const std::string& programFolder,
                                                 const std::string& job);

// A private folder for one run's work (`base`/quiltwise-XXXXXX, mode 0700), marked as in use by
// a lock that ends with this process, and removed with all it holds when the object goes.
class WorkFolder {
public:
    // Nothing when no folder can be made in `base`.
    static std::optional<WorkFolder> Make(const std::string& base);

    WorkFolder(WorkFolder&& other) noexcept;
    WorkFolder& operator=(WorkFolder&&) = delete;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    ~WorkFolder();

    const std::string& Path() const { return m_path; }

private:
    WorkFolder(std::string path, platform::LockFile owner);

    std::string m_path;
    std::optional<platform::LockFile> m_owner;
};

// Removes the work folders in `base` that runs of this user left when they were killed: those
// whose lock no live process holds. Another run's folder, and anything not made by WorkFolder,
// stay. Returns how many were removed.
int RemoveAbandonedWorkFolders(const std::string& base);

// Where work folders go: $TMPDIR, else /tmp.
std::string WorkFolderBase();

}  // namespace quiltwise
