/*
 * Lists the entries of one folder whose names match a shell pattern. Enumerate splits its argument
 * at the last slash, puts the root before the folder part and fills the caller's list in one pass,
 * in the order readdir gives. A failure leaves that list empty.
 */
#include "platform/FolderEnumeration.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <memory>
#include <utility>

namespace platform {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

bool IsDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

RealFolderEnumerator::RealFolderEnumerator(std::string root) : m_root(std::move(root)) { }

bool RealFolderEnumerator::Enumerate(const std::string& folderAndPattern, std::vector<FolderEntry>& entries)
{
    entries.clear();
    const std::size_t slash = folderAndPattern.rfind('/');
    if (slash == std::string::npos)
        return false;
    const std::string folder = m_root + folderAndPattern.substr(0, slash + 1);
    const std::string pattern = folderAndPattern.substr(slash + 1);
    const bool matchAll = pattern == "*";

    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir)
        return false;
    const int dirFd = dirfd(dir.get());
    while (const dirent* item = readdir(dir.get())) {
        if (IsDotOrDotDot(item->d_name))
            continue;
        // Without FNM_PERIOD a wildcard also matches a leading dot, so "*.txt" finds ".a.txt".
        if (!matchAll && fnmatch(pattern.c_str(), item->d_name, 0) != 0)
            continue;
        struct stat info {};
        // Links are followed first, so a link to a folder counts as a folder; a dangling link is
        // listed with its own status.
        if (fstatat(dirFd, item->d_name, &info, 0) != 0
            && fstatat(dirFd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;  // vanished since readdir
        FolderEntry& entry = entries.emplace_back();
        entry.name = item->d_name;
        entry.isFolder = S_ISDIR(info.st_mode);
        entry.isHidden = item->d_name[0] == '.';
        entry.size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
        entry.creationTime = handheld::FileTimeFromTimespec(info.st_ctim);
        entry.lastAccessTime = handheld::FileTimeFromTimespec(info.st_atim);
        entry.lastWriteTime = handheld::FileTimeFromTimespec(info.st_mtim);
    }
    return true;
}

}  // namespace platform
