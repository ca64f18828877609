#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace protocol {

// The files the programs leave for each other in the program folder beside the job file.
inline constexpr const char* kResultFileName = "stitch-result.txt";
inline constexpr const char* kPanoramaFileName = "panorama.jpg";
// Held by the stitcher for a job's whole run: one job at a time per program folder.
inline constexpr const char* kLockFileName = "stitch.lock";
// More panoramas than a job can make from its photos are not a result of ours.
inline constexpr std::size_t kMaxResultPanoramas = 500;
inline constexpr std::size_t kMaxResultFileBytes = 16 * 1024 + kMaxResultPanoramas * 4096;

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
    FolderReadOnly,  // the program folder takes no result
    LockInTheWay,  // stitch.lock is something that cannot be locked nor replaced (a folder)
    NotAllowedToSave,  // neither may be written to: not the user's, read-only, not a folder
};

struct StitchResult {
    // Written out, so that the many {reason, name, name} results need not name the saved paths.
    StitchResult(Reason reason_ = Reason::Success, std::string first_ = {}, std::string second_ = {},
                 std::vector<std::string> savedPaths_ = {})
        : reason(reason_)
        , first(std::move(first_))
        , second(std::move(second_))
        , savedPaths(std::move(savedPaths_))
    {
    }

    Reason reason = Reason::Success;
    std::string first;  // the photo (file name) or tool that the reason names
    std::string second;  // the second photo of NoOverlap
    // A success's saved panoramas in shooting order, full paths in file system bytes.
    std::vector<std::string> savedPaths;
    // A success's photos that overlap no other and are in no panorama (file names).
    std::vector<std::string> leftOut;
};

// The text shown to the person, UTF-8 (names are taken as UTF-8 bytes).
std::string ReasonText(const StitchResult& result);

// Which job file a result answers: its device, inode, modification time and size as the stitcher
// read it. The application writes every job file as a new file, so no later job shares it.
std::string JobIdentity(std::uint64_t device, std::uint64_t inode, std::int64_t modifiedSeconds,
                        std::int64_t modifiedNanoseconds, std::uint64_t size);

// The file's bytes, one line each, "\n" ended:
//   1  "ok" or "failed"
//   2  the reason's text
//   3… a success's saved panoramas, one full path a line, in shooting order
//   last  "job " and the JobIdentity of the job file it answers, when `job` is given
// Readers of the older two-line ("failed", text) and three-line ("ok", text, path) files still find
// what they read there: a path is absolute, so the job line never passes for one. A saved path
// that cannot be read back (see ParseResultFile) is left out.
std::string FormatResultFile(const StitchResult& result, const std::string& job);

// What Glimmerpane reads back.
struct ResultFileContents {
    bool valid = false;  // false for anything FormatResultFile (or an older Quiltwise) cannot have written
    bool success = false;
    std::string text;  // line 2: valid UTF-8 without control characters; "" for the one-line "ok"
    std::vector<std::string> savedPaths;  // absolute, no NUL or line break; may be empty
    std::string job;  // the JobIdentity it answers; "" in a file of an older stitcher
};
ResultFileContents ParseResultFile(std::string_view bytes);

}  // namespace protocol
