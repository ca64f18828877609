#pragma once

#include <string>
#include <string_view>

namespace quiltwise {

// Replaces `target` whole with `bytes`: written to a temporary file beside it, synced, renamed over
// it, the folder synced; a reader sees the old file or the new, never part of one. False, with the
// old file untouched and no temporary file left, when any step fails.
bool ReplaceFile(const std::string& target, std::string_view bytes);

// The same with the contents of the file `source` (read in pieces, any size).
bool ReplaceFileWithCopy(const std::string& target, const std::string& source);

}  // namespace quiltwise
