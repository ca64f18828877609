#pragma once

#include "platform/FileDescriptor.h"
#include "platform/UserFolders.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Where PublishNew ended: the new file's full path, or on failure an empty path and the errno of
// the step that failed (EEXIST when every name was taken, EACCES for a folder not ours).
struct Publication {
    std::string path;
    int error = 0;
};

// Which version of a file was read: a file replaced whole (a new inode) or written again (a new
// modification time or size) has another stamp.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::uint64_t size = 0;

    bool operator==(const FileStamp&) const = default;
};

// The name to try for the `number`th attempt, 1 first.
using NameForAttempt = std::function<std::string(int number)>;

// The one way the program reads a file whole and replaces a file whole, behind an interface so
// that tests can fake it. Paths are the file system's bytes.
class FileStore {
public:
    virtual ~FileStore() = default;

    // Reads the regular file at `path` (links followed) into `contents`. False, and `contents` as it
    // was, when it cannot be opened or read, is not a regular file (a FIFO or device is never
    // waited on) or holds more than `maxSize` bytes.
    virtual bool ReadRegularFile(const std::string& path, std::size_t maxSize, std::string& contents) = 0;

    // Reads at most `limit` bytes from the start of the regular file at `path` (links followed) into
    // `contents`, a shorter file whole, and the stamp of the file read into `stamp`. False, and both
    // as they were, for what ReadRegularFile refuses but size.
    virtual bool ReadFileStart(const std::string& path, std::size_t limit, std::string& contents,
                               FileStamp& stamp) = 0;

    // Replaces the file at `path` (the final target of a symbolic link, so the link stays) whole
    // with `contents`, creating it when missing: a new temporary file beside it, made with the
    // replaced file's permission bits from the start (a new file's follow the umask), is written,
    // synced and renamed over it, and the folder is synced. A reader sees the old bytes or the new,
    // never a mix. Temporaries that ended processes left for the same file are removed. False, and
    // the file as it was, when the path is empty, an existing file is not a regular file or not
    // writable, or any step fails.
    virtual bool ReplaceWhole(const std::string& path, std::string_view contents) = 0;

    // Makes a new file in `folder` holding `head` and then the regular file `source` from byte
    // `sourceOffset` on, streamed (never whole in memory). The folder must be a folder of this
    // user's (a symbolic link to one is followed once, then the folder is held open). The bytes go to
    // a hidden temporary there, are synced, and the temporary takes the first of nameFor(1) ..
    // nameFor(maxNames) that no file holds, in a way that can never replace a file, also not one
    // made meanwhile. Temporaries that ended processes left there are removed first; on failure
    // nothing is left behind.
    virtual Publication PublishNew(const std::string& folder, const NameForAttempt& nameFor, int maxNames,
                                   std::string_view head, const std::string& source,
                                   std::uint64_t sourceOffset) = 0;

    // Puts a new entry holding the regular file `source` at `path`: a hard link to it where both are
    // on one file system (so `source` must never be changed in place), else a streamed copy, made
    // beside it and renamed over it. Whatever stood at `path` is replaced as an entry, never
    // written through: a symbolic link's target and a read-only file's other names keep their
    // bytes. False, and the entry as it was, when it is a folder or any step fails.
    virtual bool ReplaceEntryWithFile(const std::string& path, const std::string& source) = 0;

    // Replaces the entry `name` (a plain name) of the held `folder` whole with `contents`, as
    // ReplaceWhole does but through the folder's descriptor, and with exactly `permissions`: no link
    // is followed, so a link, FIFO or another user's file in its place is replaced itself; a folder
    // never is. False, and the entry as it was, when any step fails.
    virtual bool ReplaceWholeIn(const CheckedFolder& folder, const std::string& name, std::string_view contents,
                                unsigned permissions) = 0;
};

// The real file system.
class PosixFileStore : public FileStore {
public:
    bool ReadRegularFile(const std::string& path, std::size_t maxSize, std::string& contents) override;
    bool ReadFileStart(const std::string& path, std::size_t limit, std::string& contents, FileStamp& stamp) override;
    bool ReplaceWhole(const std::string& path, std::string_view contents) override;
    Publication PublishNew(const std::string& folder, const NameForAttempt& nameFor, int maxNames,
                           std::string_view head, const std::string& source, std::uint64_t sourceOffset) override;
    bool ReplaceEntryWithFile(const std::string& path, const std::string& source) override;
    bool ReplaceWholeIn(const CheckedFolder& folder, const std::string& name, std::string_view contents,
                        unsigned permissions) override;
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

// The same for the entry `name` of a held folder, through its descriptor.
bool ReplaceDisposable(const CheckedFolder& folder, const std::string& name, std::string_view contents,
                       unsigned permissions);

// The process's real store.
FileStore& RealFileStore();

}  // namespace platform
