#include "companions/history/PanoramaHistoryFile.h"

#include "protocol/PanoramaHistory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace companions {
namespace {

bool IsRegularFile(const std::string& path)
{
    struct stat status { };
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// What lies at `path` itself, links not followed: 0 when nothing does.
mode_t TypeAt(const std::string& path)
{
    struct stat status { };
    return lstat(path.c_str(), &status) == 0 ? status.st_mode & S_IFMT : 0;
}

// Makes each missing folder above `path`, mode 0700, as XDG_DATA_HOME's folders must be.
bool MakeFoldersAbove(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat status { };
    const std::string parent = path.substr(0, path.rfind('/'));
    return parent.empty() || (stat(parent.c_str(), &status) == 0 && S_ISDIR(status.st_mode));
}

// Leaves a regular file of ours with mode 0600 at `path`, so that the store's replacement keeps
// that mode: anything else there (a link, a FIFO, another user's file) is removed first.
bool PreparePrivateFile(const std::string& path)
{
    struct stat status { };
    if (lstat(path.c_str(), &status) == 0) {
        if (S_ISREG(status.st_mode) && status.st_uid == geteuid())
            return (status.st_mode & 07777) == 0600 || chmod(path.c_str(), 0600) == 0;
        if (S_ISDIR(status.st_mode) || unlink(path.c_str()) != 0)
            return false;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
        return false;
    // The umask may have taken bits away.
    const bool exact = fchmod(fd, 0600) == 0;
    return close(fd) == 0 && exact;
}

}  // namespace

std::vector<std::string> ReadPanoramaHistory(platform::FileStore& files, const std::string& historyPath)
{
    std::string bytes;
    if (historyPath.empty() || TypeAt(historyPath) == S_IFLNK
        || !files.ReadRegularFile(historyPath, protocol::kMaxPanoramaHistoryBytes, bytes))
        return {};
    std::vector<std::string> entries = protocol::ParsePanoramaHistory(bytes);
    std::erase_if(entries, [](const std::string& entry) { return !IsRegularFile(entry); });
    return entries;
}

bool AddToPanoramaHistory(platform::FileStore& files, const std::string& historyPath, const std::string& panorama)
{
    if (historyPath.empty() || !historyPath.starts_with('/'))
        return false;
    const auto entries = protocol::WithNewestPanorama(ReadPanoramaHistory(files, historyPath), panorama);
    return MakeFoldersAbove(historyPath) && PreparePrivateFile(historyPath)
        && files.ReplaceWhole(historyPath, protocol::FormatPanoramaHistory(entries));
}

}  // namespace companions
