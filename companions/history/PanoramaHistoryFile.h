#pragma once

#include "platform/FileStore.h"

#include <string>
#include <vector>

namespace companions {

// The history file of saved panoramas (protocol/PanoramaHistory.h) on disk, for both companions.
// Only a regular file is the history: a symbolic link, FIFO or anything else in its place is not
// read, and the next addition replaces it (the link itself, never the file it points to).

// The saved panoramas, oldest first; entries whose file is gone (or is no regular file) skipped.
// Empty when the history is missing, not a regular file, or larger than a history can be.
std::vector<std::string> ReadPanoramaHistory(platform::FileStore& files, const std::string& historyPath);

// Adds `panorama` as the newest (once), keeps at most 1,000 and drops entries whose file is gone.
// The file is replaced whole with mode 0600; missing folders on its way are made 0700. False when
// it cannot be stored (no path, a folder in the way is not one, the store refuses).
bool AddToPanoramaHistory(platform::FileStore& files, const std::string& historyPath, const std::string& panorama);

}  // namespace companions
