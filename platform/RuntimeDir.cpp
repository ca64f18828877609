/*
 * Finds the user's runtime folder, returning a candidate only once it has passed the ownership and
 * mode check.
 */
#include "platform/RuntimeDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

bool IsPrivateFolder(const std::string& path)
{
    struct stat info {};
    // lstat reports a link as itself, so a link fails S_ISDIR below.
    if (lstat(path.c_str(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
}

std::string UserRuntimeDir()
{
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/' && IsPrivateFolder(xdg))
        return xdg;

    const std::string fallback = "/tmp/vistaloom-" + std::to_string(getuid());
    // EEXIST goes on to the check below, since another user may have made that name in /tmp.
    if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return IsPrivateFolder(fallback) ? fallback : std::string();
}

}  // namespace platform
