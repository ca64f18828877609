#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace protocol {

// The job file in the program folder: written by the application, read by the stitcher.
inline constexpr const char* kJobFileName = "stitch.txt";

// The largest job file and photo count we take; a longer file is damaged, not a job.
inline constexpr std::size_t kMaxJobFileBytes = 1 << 20;
inline constexpr int kMaxJobPhotos = 500;

enum class JobError {
    None,
    Damaged,  // not the job file's format: no CR LF line ends, count or width not a number,
              // the count not matching the path lines, too long
    TooFewPhotos,  // a well-formed job of zero or one photo
};

struct Job {
    JobError error = JobError::None;
    int width = 0;  // the first photo's width as the application measured it
    std::vector<std::string> paths;  // bytes as in the file (the locale's character set)
};

// Parses the job file's bytes: the count, the first photo's width, then one path a line, every
// line ending in CR LF. A job of zero photos holds the count line alone, and is TooFewPhotos.
// Paths are empty on any error.
Job ParseJob(std::string_view bytes);

}  // namespace protocol
