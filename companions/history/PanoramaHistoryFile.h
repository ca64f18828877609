#pragma once

#include "platform/FileStore.h"

#include <string>
#include <vector>

namespace companions {

// The history file of saved panoramas (protocol/PanoramaHistory.h) on disk, for both companions.
// Only a regular file is the history: a symbolic link, FIFO or anything else in its place is not
// read, and the next addition replaces it (the link itself, never the file it points to).

// $XDG_DATA_HOME/vistaloom/panoramas (~/.local/share/vistaloom/panoramas without it); "" without
// a home.
std::string PanoramaHistoryPath();

// The saved panoramas, oldest first; entries whose file is gone (or is no regular file) skipped.
// Empty when the history is missing, not a regular file, or larger than a history can be.
std::vector<std::string> ReadPanoramaHistory(platform::FileStore& files, const std::string& historyPath);

// Adds `panorama` as the newest (once), keeps at most 1,000 and drops entries whose file is gone.
// The history's folder is this program's own below the data folder (platform's OpenPrivateFolder:
// both the user's, missing ones made 0700, no link followed below the data folder), and the file is
// replaced whole with mode 0600 through the folder's descriptor, so a link swapped in meanwhile is
// replaced itself, never followed. False when it cannot be stored (no path, a folder in the way is
// not one or not the user's, the store refuses).
bool AddToPanoramaHistory(platform::FileStore& files, const std::string& historyPath, const std::string& panorama);

}  // namespace companions
