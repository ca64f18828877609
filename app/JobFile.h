#pragma once

#include "platform/FileStore.h"

#include <string>
#include <vector>

// The full paths of a job's images, in the order the picker returned them. May be empty.
using StitchJob = std::vector<std::wstring>;

// Replaces `appDir` + "/stitch.txt" whole through `store` (FileStore::ReplaceWhole, so a stitcher
// still reading the earlier file never sees a half-written one) with the image count, the stored
// width of the first image and the paths (by ToMultiByte), each line ending with CR LF. True only
// when the first image loads and the file is stored in full. A refused job still leaves its file:
// "0" for an empty job, the count line alone when the first image cannot be loaded or a path holds
// a line break. When the file cannot be stored, false and the earlier file stays as it was.
bool WriteJobFile(const StitchJob& job, const std::wstring& appDir,
                  platform::FileStore& store = platform::RealFileStore());
