/*
 * Turns the bytes of a history file into a list of paths and back, and moves one path to the
 * newest end of that list. Parsing and adding share one test, IsEntry, so a path that is added can
 * be read back as one line.
 */
#include "protocol/PanoramaHistory.h"

#include <algorithm>
#include <unordered_set>

namespace protocol {
namespace {

// The "\n" test matters for a path being added, which would read back as two lines; the parser has
// already cut there.
bool IsEntry(std::string_view line)
{
    return line.starts_with('/') && line.size() <= kMaxPanoramaHistoryLine
        && line.find('\0') == std::string_view::npos && line.find('\n') == std::string_view::npos;
}

}  // namespace

std::vector<std::string> ParsePanoramaHistory(std::string_view bytes)
{
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        const std::size_t end = std::min(bytes.find('\n'), bytes.size());
        const std::string_view line = bytes.substr(0, end);
        if (IsEntry(line))
            lines.push_back(line);
        // A last line without "\n" has `end` at the size, and removing one byte more would be
        // undefined.
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
    }
    // Newest first, so that a path repeated keeps its newest place.
    std::vector<std::string> entries;
    std::unordered_set<std::string_view> seen;
    // The limit counts distinct paths, so repeats use up no place: /a, /b, /a is taken as /a, /b
    // and reversed to /b, /a.
    for (auto line = lines.rbegin(); line != lines.rend() && entries.size() < kMaxPanoramaHistoryEntries; ++line) {
        if (seen.insert(*line).second)
            entries.emplace_back(*line);
    }
    std::reverse(entries.begin(), entries.end());
    return entries;
}

std::vector<std::string> WithNewestPanorama(std::vector<std::string> entries, const std::string& panorama)
{
    if (!IsEntry(panorama))
        return entries;
    std::erase(entries, panorama);
    entries.push_back(panorama);
    if (entries.size() > kMaxPanoramaHistoryEntries)
        entries.erase(entries.begin(), entries.end() - kMaxPanoramaHistoryEntries);
    return entries;
}

std::string FormatPanoramaHistory(const std::vector<std::string>& entries)
{
    std::string bytes;
    for (const std::string& entry : entries)
        bytes += entry + "\n";
    return bytes;
}

}  // namespace protocol
