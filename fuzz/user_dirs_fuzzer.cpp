// user-dirs.dirs as Quiltwise reads it for the pictures folder: a file in the user's configuration,
// any bytes. The folder named is none, or absolute and one path, never the home itself.
#include "platform/UserFolders.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string home = "/home/kai";
    const std::string pictures = platform::ConfiguredPicturesFolder(text, home);
    if (pictures.empty())
        return 0;
    if (!pictures.starts_with('/') || pictures.find('\0') != std::string::npos || pictures == home)
        std::abort();
    return 0;
}
