#include "protocol/StitchResult.h"

#include "handheld/TextEncoding.h"

namespace protocol {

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
    }
    return {};
}

std::string FormatResultFile(const StitchResult& result)
{
    if (result.reason == Reason::Success)
        return "ok\n";
    return "failed\n" + ReasonText(result) + "\n";
}

ResultFileContents ParseResultFile(std::string_view bytes)
{
    if (bytes.size() > kMaxResultFileBytes)
        return {};
    if (bytes == "ok\n")
        return {true, true, {}};
    constexpr std::string_view kFailed = "failed\n";
    if (!bytes.starts_with(kFailed) || !bytes.ends_with('\n'))
        return {};
    const std::string_view text = bytes.substr(kFailed.size(), bytes.size() - kFailed.size() - 1);
    if (text.empty())
        return {};
    // Bytes that are not UTF-8 come back escaped (or, where they cannot be, replaced); such a file
    // was not ours.
    for (const wchar_t c : FromMultiByte(std::string(text), "UTF-8")) {
        if (c < 0x20 || c == 0x7F || c == 0xFFFD || IsEscapedByte(c))
            return {};
    }
    return {true, false, std::string(text)};
}

}  // namespace protocol
