#pragma once

#include "platform/FileDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The one way the program reads a file whole and replaces a file whole, behind an interface so
// that tests can fake it. Paths are the file system's bytes.
class FileStore {
public:
    virtual ~FileStore() = default;

    // Reads the regular file at `path` (links followed) into `contents`. False, and `contents` as it
    // was, when it cannot be opened or read, is not a regular file (a FIFO or device is never
    // waited on) or holds more than `maxSize` bytes.
    virtual bool ReadRegularFile(const std::string& path, std::size_t maxSize, std::string& contents) = 0;

    // Replaces the file at `path` (the final target of a symbolic link, so the link stays) whole
    // with `contents`, creating it when missing: a new temporary file beside it, made with the
    // replaced file's permission bits from the start (a new file's follow the umask), is written,
    // synced and renamed over it, and the folder is synced. A reader sees the old bytes or the new,
    // never a mix. Temporaries that ended processes left for the same file are removed. False, and
    // the file as it was, when the path is empty, an existing file is not a regular file or not
    // writable, or any step fails.
    virtual bool ReplaceWhole(const std::string& path, std::string_view contents) = 0;
};

// The real file system.
class PosixFileStore : public FileStore {
public:
    bool ReadRegularFile(const std::string& path, std::size_t maxSize, std::string& contents) override;
    bool ReplaceWhole(const std::string& path, std::string_view contents) override;
};

enum class LinkPolicy { kFollow, kRefuse };

// Opens the regular file at `path` for reading; its size goes to `size`. Nothing (an empty
// descriptor) when it cannot be opened or is no regular file: a FIFO or a device is never waited
// on, and none becomes the controlling terminal. With kRefuse a final symbolic link is not
// followed. The descriptor is blocking and closed on exec.
FileDescriptor OpenRegularFile(const std::string& path, std::uint64_t& size,
                               LinkPolicy links = LinkPolicy::kFollow);

// Replaces the file at `path` whole, as ReplaceWhole does (temporary beside it, same names, stale
// temporaries removed, rename), for files that can be made again: nothing is synced, a symbolic
// link at `path` is replaced rather than followed, and the new file gets exactly `permissions`.
// A crash may leave the file empty or torn; its reader must check it whole.
bool ReplaceDisposable(const std::string& path, std::string_view contents, unsigned permissions);

// The process's real store.
FileStore& RealFileStore();

}  // namespace platform
