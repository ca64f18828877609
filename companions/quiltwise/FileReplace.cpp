/*
 * Swaps in new content for a file in one step, taken from memory or from another file. Both public
 * functions pass Replace a callback that writes to a descriptor; Replace owns that descriptor and
 * the temporary name, and does the syncing, renaming and clean-up. The callback must leave the
 * descriptor open and return false on failure.
 */
#include "FileReplace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace quiltwise {
namespace {

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool Replace(const std::string& target, const std::function<bool(int)>& fill)
{
    // mkostemp writes the chosen name over the X's in this string, and rename needs both names on
    // one filesystem, hence the target's own folder.
    std::string temporary = target + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // mkostemp creates the file with mode 0600, so it is widened here. The sync must precede the
    // rename, or a crash could leave the new name on unwritten data.
    bool written = fill(fd) && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    // close is called first so that the descriptor is released even when writing failed.
    written = close(fd) == 0 && written;
    if (!written || std::rename(temporary.c_str(), target.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    const int folder = open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

}  // namespace

bool ReplaceFile(const std::string& target, std::string_view bytes)
{
    return Replace(target, [bytes](int fd) { return WriteAll(fd, bytes.data(), bytes.size()); });
}

bool ReplaceFileWithCopy(const std::string& target, const std::string& source)
{
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const bool copied = Replace(target, [in](int fd) {
        char buffer[1 << 16];
        for (;;) {
            const ssize_t got = read(in, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return false;
            if (got == 0)
                return true;
            if (!WriteAll(fd, buffer, static_cast<std::size_t>(got)))
                return false;
        }
    });
    close(in);
    return copied;
}

}  // namespace quiltwise
