/*
 * Finds, reads and rewrites the list of saved panoramas. Adding is a full read, change and
 * replace: AddToPanoramaHistory reads through ReadPanoramaHistory, so entries whose file is gone
 * leave the stored list with the next addition. An unreadable history counts as an empty one.
 */
#include "companions/history/PanoramaHistoryFile.h"

#include "platform/UserFolders.h"
#include "protocol/PanoramaHistory.h"

#include <sys/stat.h>

namespace companions {
namespace {

bool IsRegularFile(const std::string& path)
{
    // stat follows links, so an entry that is a link to a regular file counts; the history file
    // itself is checked with lstat instead.
    struct stat status { };
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// What lies at `path` itself, links not followed: 0 when nothing does.
mode_t TypeAt(const std::string& path)
{
    struct stat status { };
    return lstat(path.c_str(), &status) == 0 ? status.st_mode & S_IFMT : 0;
}

// The folder part of `path` (without its "/") and the name after it.
std::pair<std::string, std::string> Split(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

std::string PanoramaHistoryPath()
{
    const std::string data = platform::XdgBaseFolder(platform::XdgBase::kData);
    return data.empty() ? data : data + "/vistaloom/panoramas";
}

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
    if (!historyPath.starts_with('/'))
        return false;
    const auto [folderPath, name] = Split(historyPath);
    const auto [dataPath, ownFolder] = Split(folderPath);
    // Splitting twice turns "/a/share/vistaloom/panoramas" into "/a/share", "vistaloom" and
    // "panoramas". A path with fewer parts, such as "/vistaloom/panoramas", leaves the data folder
    // empty and is refused.
    if (name.empty() || ownFolder.empty() || dataPath.empty())
        return false;
    const platform::CheckedFolder folder = platform::OpenPrivateFolder(dataPath, ownFolder);
    if (!folder.IsOpen())
        return false;
    const auto entries = protocol::WithNewestPanorama(ReadPanoramaHistory(files, historyPath), panorama);
    // The name is resolved in the folder opened above, not by walking the path again.
    return files.ReplaceWholeIn(folder, name, protocol::FormatPanoramaHistory(entries), 0600);
}

}  // namespace companions
