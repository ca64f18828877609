#include "protocol/StitchResult.h"

#include "handheld/TextEncoding.h"

#include <climits>

namespace protocol {

namespace {

// Any bytes a file system allows, as long as the path stays one line of the file.
bool IsReadableSavedPath(std::string_view path)
{
    return path.starts_with('/') && path.size() < PATH_MAX
        && path.find_first_of(std::string_view("\0\n\r", 3)) == std::string_view::npos;
}

bool IsReasonText(std::string_view text)
{
    if (text.empty())
        return false;
    // Bytes that are not UTF-8 come back escaped (or, where they cannot be, replaced); such a file
    // was not ours.
    for (const wchar_t c : FromMultiByte(std::string(text), "UTF-8")) {
        if (c < 0x20 || c == 0x7F || c == 0xFFFD || IsEscapedByte(c))
            return false;
    }
    return true;
}

}  // namespace

std::string ReasonText(const StitchResult& result)
{
    switch (result.reason) {
    case Reason::Success: return "The panorama is ready";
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
    case Reason::NotAllowedToSave:
        return "The panorama cannot be saved: you may not write beside the photos or in Pictures";
    }
    return {};
}

std::string FormatResultFile(const StitchResult& result)
{
    if (result.reason == Reason::Success) {
        if (!IsReadableSavedPath(result.savedPath))
            return "ok\n";
        return "ok\n" + ReasonText(result) + "\n" + result.savedPath + "\n";
    }
    return "failed\n" + ReasonText(result) + "\n";
}

ResultFileContents ParseResultFile(std::string_view bytes)
{
    if (bytes.size() > kMaxResultFileBytes)
        return {};
    constexpr std::string_view kOk = "ok\n";
    if (bytes == kOk)
        return {true, true, {}, {}};
    if (!bytes.ends_with('\n'))
        return {};
    if (bytes.starts_with(kOk)) {
        const std::string_view lines = bytes.substr(kOk.size(), bytes.size() - kOk.size() - 1);
        const std::size_t end = lines.find('\n');
        if (end == std::string_view::npos || lines.substr(0, end) != ReasonText({}))
            return {};
        const std::string_view path = lines.substr(end + 1);
        if (!IsReadableSavedPath(path))
            return {};
        return {true, true, {}, std::string(path)};
    }
    constexpr std::string_view kFailed = "failed\n";
    if (!bytes.starts_with(kFailed))
        return {};
    const std::string_view text = bytes.substr(kFailed.size(), bytes.size() - kFailed.size() - 1);
    if (!IsReasonText(text))
        return {};
    return {true, false, std::string(text), {}};
}

}  // namespace protocol
