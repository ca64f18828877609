#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

// The history of saved panoramas that Quiltwise adds to and Glimmerpane steps through: one full
// path a line (file system bytes), newest last.
inline constexpr std::size_t kMaxPanoramaHistoryEntries = 1000;
// A line longer than a path can be is not an entry.
inline constexpr std::size_t kMaxPanoramaHistoryLine = 4096;
// The most a history file may hold; a larger one was not written by us and is not read.
inline constexpr std::size_t kMaxPanoramaHistoryBytes = kMaxPanoramaHistoryEntries * (kMaxPanoramaHistoryLine + 1);

// The entries of a history file's bytes, oldest first: lines that are absolute paths without NUL
// bytes and no longer than kMaxPanoramaHistoryLine (a last line may lack its "\n"), each path once
// at its newest place, at most the newest kMaxPanoramaHistoryEntries. Other lines are skipped.
std::vector<std::string> ParsePanoramaHistory(std::string_view bytes);

// `entries` with `panorama` as the newest (moved there when already in), trimmed to the newest
// kMaxPanoramaHistoryEntries. A path that cannot be an entry leaves `entries` as they are.
std::vector<std::string> WithNewestPanorama(std::vector<std::string> entries, const std::string& panorama);

// The file's bytes for `entries` (oldest first): each path and "\n".
std::string FormatPanoramaHistory(const std::vector<std::string>& entries);

}  // namespace protocol
