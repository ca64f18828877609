#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace protocol {

// The result file Quiltwise leaves beside panorama.jpg and Glimmerpane reads.
inline constexpr const char* kResultFileName = "stitch-result.txt";
inline constexpr const char* kPanoramaFileName = "panorama.jpg";
inline constexpr std::size_t kMaxResultFileBytes = 16 * 1024;

// Why a job ended. Each has one plain-language text a person can act on (ReasonText).
enum class Reason {
    Success,
    TooFewPhotos,  // "Pick at least two photos"
    DamagedJob,  // the job file is not in its format
    PhotoUnreadable,  // names one photo
    NoOverlap,  // names two photos
    DiskFull,
    Stopped,  // told to stop (SIGTERM, SIGINT, SIGHUP)
    TimedOut,  // a tool ran past its time-out
    ToolsMissing,  // Hugin's tools are not installed
    ToolFailed,  // a tool crashed or left no usable output; names the tool
    TooLarge,  // the tools would need more memory than the machine can give them
    PhotoDiffers,  // names the photo that is grey among colour ones, or of another bit depth
    Busy,  // another job held the program folder for too long
    NoRoomToSave,  // neither the photos' folder nor the pictures folder took the panorama
    NotAllowedToSave,  // neither may be written to: not the user's, read-only, not a folder
};

struct StitchResult {
    // Written out, so that the many {reason, name, name} results need not name the saved path.
    StitchResult(Reason reason_ = Reason::Success, std::string first_ = {}, std::string second_ = {},
                 std::string savedPath_ = {})
        : reason(reason_)
        , first(std::move(first_))
        , second(std::move(second_))
        , savedPath(std::move(savedPath_))
    {
    }

    Reason reason = Reason::Success;
    std::string first;  // the photo (file name) or tool that the reason names
    std::string second;  // the second photo of NoOverlap
    std::string savedPath;  // a success's saved panorama, full path in file system bytes; may be empty
};

// The text shown to the person, UTF-8 (names are taken as UTF-8 bytes).
std::string ReasonText(const StitchResult& result);

// The file's bytes: "ok\n"; for a success with a saved path "ok\n", the reason's text, "\n", the path
// and "\n"; or "failed\n" followed by the reason's text and "\n". A saved path that cannot be read back
// (see ParseResultFile) is left out.
std::string FormatResultFile(const StitchResult& result);

// What Glimmerpane reads back: success, or a failure with its text.
struct ResultFileContents {
    bool valid = false;  // false for anything FormatResultFile cannot have written
    bool success = false;
    std::string text;  // the reason's text for a failure, valid UTF-8, no control characters
    std::string savedPath;  // a success's saved panorama: absolute, no NUL or line break; may be empty
};
ResultFileContents ParseResultFile(std::string_view bytes);

}  // namespace protocol
