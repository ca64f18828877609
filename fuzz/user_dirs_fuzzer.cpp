// user-dirs.dirs as Quiltwise reads it for the pictures folder: a file in the user's configuration,
// any bytes. The folder named is always absolute and one path, never the home itself.
#include "companions/quiltwise/PanoramaSaver.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string home = "/home/kai";
    const std::string pictures = quiltwise::PicturesFolder(text, home);
    if (!pictures.starts_with('/') || pictures.find('\0') != std::string::npos || pictures == home)
        std::abort();
    return 0;
}
