#pragma once

#include "protocol/StitchResult.h"
#include "companions/quiltwise/ToolProcess.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace quiltwise {

// The side effects of a stitch, so tests can stand in fakes.
class StitchHost {
public:
    virtual ~StitchHost() = default;
    // Runs one tool (see RunTool).
    virtual ToolOutcome Run(const std::vector<std::string>& arguments, const std::string& logPath,
                            std::chrono::milliseconds timeout)
        = 0;
    // Tells the application how far the job is (0 to 100).
    virtual void ReportProgress(int percent) = 0;
    // Free bytes on the file system of `folder`.
    virtual std::uint64_t FreeBytes(const std::string& folder) = 0;
};

struct StitchOptions {
    std::string toolFolder = "/usr/bin";  // where Hugin's tools are; never looked up in PATH
    // A mean control-point error above this (pixels, after optimisation) means false matches:
    // good sets stay within a few pixels, photos that do not overlap show 100 or more.
    double maxMeanError = 20.0;
};

// Stitches `photos` (file system paths, checked to decode) in `workFolder` (private, empty, removed
// by the caller) into `workFolder`/panorama.jpg. Appends what happened, with the output of the tool
// that ended the job, to `log`. Success, or the reason the job ended.
protocol::StitchResult Stitch(const std::vector<std::string>& photos, const std::string& workFolder,
                    const StitchOptions& options, StitchHost& host, std::string& log);

// The part of `path` after its last "/", for the person to read: in the locale's character set,
// returned as UTF-8, control characters replaced by "?".
std::string DisplayName(const std::string& path);

}  // namespace quiltwise
