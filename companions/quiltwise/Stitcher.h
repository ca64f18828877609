#pragma once

#include "platform/FileStore.h"
#include "platform/Process.h"
#include "protocol/StitchResult.h"
#include "stitching/Registration.h"
#include "stitching/Renderer.h"
#include "stitching/UprightCopy.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace quiltwise {

// The side effects of a stitch, so tests can stand in fakes.
class StitchHost {
public:
    virtual ~StitchHost() = default;
    // Runs one tool (see platform::RunWithTimeout) with at most `addressSpaceLimit` bytes of
    // address space (0: no limit).
    virtual platform::ProcessOutcome Run(const std::vector<std::string>& arguments,
                                         const std::string& logPath, std::chrono::milliseconds timeout,
                                         std::uint64_t addressSpaceLimit)
        = 0;
    // Tells the application how far the job is (0 to 100).
    virtual void ReportProgress(int percent) = 0;
    // Free bytes on the file system of `folder`.
    virtual std::uint64_t FreeBytes(const std::string& folder) = 0;
    // The machine's physical memory in bytes.
    virtual std::uint64_t MemoryBytes() = 0;
    // Where the stitch reads and writes its files.
    virtual platform::FileStore& Files() = 0;
    // Raised when the job is to end (SIGTERM).
    virtual const std::atomic<bool>& StopFlag() = 0;
    // Finds which of `photos` overlap (see stitching::Register).
    virtual stitching::Registration Register(const std::vector<std::string>& photos,
                                             const stitching::RegistrationOptions& options)
        = 0;
    // A copy of `photo` that Hugin's tools read upright (see stitching::MakeUprightCopy).
    virtual stitching::UprightCopy MakeUprightCopy(const std::string& photo) = 0;
    // Draws the final project from `photos` (see stitching::Render).
    virtual stitching::RenderResult Render(const stitching::Project& project, const std::vector<std::string>& photos,
                                           const stitching::RenderSettings& settings)
        = 0;
};

struct StitchOptions {
    std::string toolFolder = "/usr/bin";  // where Hugin's tools are; never looked up in PATH
    // A mean control-point error above this share of the largest photo's diagonal (after
    // optimisation) means false matches: good sets stay within a few pixels, photos that do not
    // overlap show ten times the limit. 20 px at 1200 x 900, where it was tuned.
    double maxMeanErrorPerDiagonal = 20.0 / 1500.0;
    // Where the final project is copied for people who know Hugin; empty: nowhere.
    std::string keepProjectAt;
};

// One panorama a job made.
struct StitchedPanorama {
    std::vector<std::string> photos;  // its photos, in the job's order
    std::string jpeg;  // the panorama, in the work folder
    std::string project;  // the final project it was drawn from, in the work folder
};

struct StitchOutcome {
    // Success (`leftOut` naming the photos that overlap no other), or the reason the job ended.
    protocol::StitchResult result;
    std::vector<StitchedPanorama> panoramas;  // on success, one a group of overlapping photos
};

// Stitches `photos` (file system paths, checked to decode, each photo once) in `workFolder`
// (private, empty, removed by the caller): the photos fall into groups that overlap, and each
// group of two or more becomes a panorama. Appends what happened, with the output of the tool that
// ended the job, to `log`.
StitchOutcome Stitch(const std::vector<std::string>& photos, const std::string& workFolder,
                     const StitchOptions& options, StitchHost& host, std::string& log);

// `photos` without the second and later mentions of one file (the same path, or another path to
// the same file), in their order.
std::vector<std::string> DistinctPhotos(const std::vector<std::string>& photos);

// The part of `path` after its last "/", for the person to read: in the locale's character set,
// returned as UTF-8; control characters become "?" and bytes that are not text "\xNN".
std::string DisplayName(const std::string& path);

}  // namespace quiltwise
