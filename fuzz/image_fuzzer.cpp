// Image files as the job writer meets them: whatever the user picked as the first picture.
#include "imaging/ImageFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The kit takes a path to a regular file; a memory file is one, without touching the disk.
int MemoryFile()
{
    static const int descriptor = memfd_create("image", MFD_CLOEXEC);
    return descriptor;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int descriptor = MemoryFile();
    if (descriptor < 0 || ftruncate(descriptor, 0) != 0
        || pwrite(descriptor, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(descriptor);

    // The application's own limits: the fuzzer's memory and time limits check that they hold.
    imaging::ImageFile image;
    if (image.Load(std::wstring(path.begin(), path.end()), imaging::kFormatJpeg)) {
        if (image.GetWidth() == 0)
            std::abort();
    } else if (image.GetWidth() != 0) {
        std::abort();
    }
    image.Destroy();
    return 0;
}
