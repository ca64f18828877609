/*
 * Writes the short text file that reports how a stitching job ended, and reads it back.
 * FormatResultFile takes the second line from ReasonText and passes saved paths and the job
 * identity through the same tests that ParseResultFile applies, so a change to one of those tests
 * affects both sides. JobIdentity makes the string that the last line carries after its prefix.
 * The parser takes that line off first, then judges the file by its first line and the number of
 * lines left.
 */
#include "protocol/StitchResult.h"

#include "handheld/TextEncoding.h"

#include <climits>
#include <optional>

namespace protocol {

namespace {

constexpr std::string_view kJobPrefix = "job ";
// Five numbers and their separators.
constexpr std::size_t kMaxJobIdentity = 128;

// Any bytes a file system allows, as long as the path stays one line of the file.
bool IsReadableSavedPath(std::string_view path)
{
    // PATH_MAX counts the ending NUL, hence the strict comparison. The explicit length 3 keeps the
    // set from ending at its leading NUL.
    return path.starts_with('/') && path.size() < PATH_MAX
        && path.find_first_of(std::string_view("\0\n\r", 3)) == std::string_view::npos;
}

bool IsReasonText(std::string_view text)
{
    // A reason that began like the job line would read as one.
    if (text.empty() || text.starts_with(kJobPrefix))
        return false;
    // Bytes that are not UTF-8 come back escaped (or, where they cannot be, replaced); such a file
    // was not ours.
    for (const wchar_t c : FromMultiByte(std::string(text), "UTF-8")) {
        // A genuine U+FFFD in the text is refused as well, since it looks the same as a replaced
        // byte.
        if (c < 0x20 || c == 0x7F || c == 0xFFFD || IsEscapedByte(c))
            return false;
    }
    return true;
}

bool IsJobIdentity(std::string_view job)
{
    return !job.empty() && job.size() <= kMaxJobIdentity
        && job.find_first_not_of("0123456789:.") == std::string_view::npos;
}

// The lines of `bytes`, each ended by "\n"; nothing when the last is not ended.
std::optional<std::vector<std::string_view>> Lines(std::string_view bytes)
{
    // Empty input gives an empty list, not nullopt, so the caller tests for both.
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt;
        lines.push_back(bytes.substr(0, end));
        bytes.remove_prefix(end + 1);
    }
    return lines;
}

// "Left out, no overlap: " and the names, the first few of many.
std::string LeftOutText(const std::vector<std::string>& names)
{
    constexpr std::size_t kMaxNamed = 10;
    std::string text = "Left out, no overlap: ";
    for (std::size_t i = 0; i < names.size() && i < kMaxNamed; ++i)
        text += (i ? ", " : "") + names[i];
    // Twelve names give the first ten and " and 2 more"; exactly ten give no such ending.
    if (names.size() > kMaxNamed)
        text += " and " + std::to_string(names.size() - kMaxNamed) + " more";
    return text;
}

}  // namespace

std::string ReasonText(const StitchResult& result)
{
    // There is no default case, so a compiler can warn of a Reason left without a text; only a
    // value outside the enum reaches the empty return.
    switch (result.reason) {
    case Reason::Success: {
        std::string text = result.savedPaths.size() > 1
            ? std::to_string(result.savedPaths.size()) + " panoramas are ready"
            : "The panorama is ready";
        if (!result.leftOut.empty())
            text += ". " + LeftOutText(result.leftOut);
        return text;
    }
    case Reason::TooFewPhotos: return "Pick at least two photos";
    case Reason::DamagedJob: return "The job file is damaged: pick the photos again";
    case Reason::PhotoUnreadable: return "A photo could not be read: " + result.first;
    case Reason::NoOverlap:
        return "These photos do not overlap enough: " + result.first + " and " + result.second;
    case Reason::DiskFull: return "Stitching stopped: not enough disk space";
    case Reason::Stopped: return "Stitching stopped";
    case Reason::TimedOut: return "Stitching stopped: it took too long";
    case Reason::ToolsMissing: return "Stitching needs Hugin's tools: install hugin-tools and enblend";
    case Reason::ToolFailed: return "Stitching failed in " + result.first;
    case Reason::TooLarge: return "These photos are too large to stitch on this device";
    case Reason::PhotoDiffers: return "A photo differs from the others in colour or bit depth: " + result.first;
    case Reason::Busy: return "Another stitching job is running: try again when it has ended";
    case Reason::NoRoomToSave:
        return "There is no room to save the panorama: free some space beside the photos or in Pictures";
    case Reason::FolderReadOnly: return "Stitching cannot start: the program folder cannot be written";
    case Reason::LockInTheWay: return "Stitching cannot start: remove stitch.lock from the program folder";
    case Reason::NotAllowedToSave:
        return "The panorama cannot be saved: you may not write beside the photos or in Pictures";
    }
    return {};
}

std::string JobIdentity(std::uint64_t device, std::uint64_t inode, std::int64_t modifiedSeconds,
                        std::int64_t modifiedNanoseconds, std::uint64_t size)
{
    // Device 5, inode 77, 1000 s, 20 ns and size 64 give "5:77:1000.20:64". The nanoseconds are
    // not padded to nine digits, so compare identities as text and do not read the time as a
    // decimal.
    return std::to_string(device) + ":" + std::to_string(inode) + ":" + std::to_string(modifiedSeconds) + "."
        + std::to_string(modifiedNanoseconds) + ":" + std::to_string(size);
}

std::string FormatResultFile(const StitchResult& result, const std::string& job)
{
    std::string bytes;
    if (result.reason == Reason::Success) {
        std::string paths;
        // When no path passes, the text is dropped too: the parser takes a lone "ok" but refuses
        // "ok" and a text without a path.
        for (const std::string& path : result.savedPaths) {
            if (IsReadableSavedPath(path))
                paths += path + "\n";
        }
        // Without a path to name, the one-line "ok" of the first stitchers.
        bytes = paths.empty() ? "ok\n" : "ok\n" + ReasonText(result) + "\n" + paths;
    } else {
        bytes = "failed\n" + ReasonText(result) + "\n";
    }
    // The job line goes last, the only place where the parser looks for it; an empty `job` fails
    // the test and adds none.
    if (IsJobIdentity(job))
        bytes += std::string(kJobPrefix) + job + "\n";
    return bytes;
}

ResultFileContents ParseResultFile(std::string_view bytes)
{
    if (bytes.size() > kMaxResultFileBytes)
        return {};
    auto lines = Lines(bytes);
    if (!lines || lines->empty())
        return {};
    ResultFileContents result;
    // Taken off before the lines are counted, so the counts below hold with and without it. A job
    // line with a malformed identity makes the whole file invalid.
    if (lines->back().starts_with(kJobPrefix)) {
        const std::string_view job = lines->back().substr(kJobPrefix.size());
        if (!IsJobIdentity(job))
            return {};
        result.job = std::string(job);
        lines->pop_back();
    }
    const std::string_view status = lines->front();
    if (status == "ok") {
        // Set early, but each refusal below returns a fresh, invalid result, so half-filled
        // contents do not reach the caller.
        result.success = true;
        // The one-line "ok" of the first stitchers.
        if (lines->size() == 1) {
            result.valid = true;
            return result;
        }
        // A success names at least one panorama.
        if (lines->size() < 3 || lines->size() - 2 > kMaxResultPanoramas)
            return {};
        for (std::size_t i = 2; i < lines->size(); ++i) {
            if (!IsReadableSavedPath((*lines)[i]))
                return {};
            result.savedPaths.emplace_back((*lines)[i]);
        }
    } else if (status != "failed" || lines->size() != 2) {
        return {};
    }
    // A success with paths and a failure both come through here, so one test covers either text.
    if (lines->size() < 2 || !IsReasonText((*lines)[1]))
        return {};
    result.text = std::string((*lines)[1]);
    result.valid = true;
    return result;
}

}  // namespace protocol
