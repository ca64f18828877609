// stitch.txt as Quiltwise may find it. A job either fails with no paths, or its paths are as many as
// its count, at least two, none empty, and written back the application's way they parse the same.
#include "protocol/JobReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto job = protocol::ParseJob(bytes);
    if (job.error != protocol::JobError::None) {
        if (!job.paths.empty())
            std::abort();
        return 0;
    }
    if (job.paths.size() < 2 || job.width <= 0)
        std::abort();
    std::string again = std::to_string(job.paths.size()) + "\r\n" + std::to_string(job.width) + "\r\n";
    for (const auto& path : job.paths) {
        if (path.empty())
            std::abort();
        again += path + "\r\n";
    }
    const auto reread = protocol::ParseJob(again);
    if (reread.error != protocol::JobError::None || reread.paths != job.paths)
        std::abort();
    return 0;
}
