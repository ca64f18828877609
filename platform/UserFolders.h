#pragma once

#include "platform/FileDescriptor.h"

#include <string>
#include <string_view>

namespace platform {

class FileStore;

// --- Where the user's folders are ------------------------------------------------------------

// The user's home: $HOME when absolute, else the password database's; "" when neither.
std::string HomeFolder();

enum class XdgBase { kData, kCache, kConfig, kRuntime };

// The base folder the XDG base directory rules give: $XDG_DATA_HOME, $XDG_CACHE_HOME,
// $XDG_CONFIG_HOME or $XDG_RUNTIME_DIR when set to an absolute path (a relative or blank value is
// invalid and ignored), else ~/.local/share, ~/.cache and ~/.config. "" for the runtime folder
// without its variable (its fallback is UserRuntimeDir's) and when there is no home.
std::string XdgBaseFolder(XdgBase base);

// XDG_PICTURES_DIR in `userDirs` (the text of user-dirs.dirs, "$HOME/..." or absolute, escapes
// undone; the last definition counts as in the shell that sources it). "" when the file does not
// set it, sets it in another form, or sets it to the home itself (which switches it off).
std::string ConfiguredPicturesFolder(std::string_view userDirs, const std::string& home);

// ConfiguredPicturesFolder of $XDG_CONFIG_HOME/user-dirs.dirs, read through `files`.
std::string ConfiguredPicturesFolder(FileStore& files);

// --- Opening a private folder ----------------------------------------------------------------

// A folder held open, so that what was checked is what is written: every write into it goes through
// `fd` (openat, renameat), never by path, so a link swapped in afterwards leads nowhere. `path` names
// it in messages and in the paths of files made there.
struct CheckedFolder {
    FileDescriptor fd;
    std::string path;
    // Why it could not be opened: ENOTDIR (something else in the way), EACCES (not the user's, open
    // to others, a link not followed), or the failing call's errno.
    int error = 0;

    bool IsOpen() const { return fd.IsOpen(); }
};

// What the base folder must be.
enum class BaseFolder {
    kOwn,  // the user's, no one else may write to it (XDG_DATA_HOME, a pictures folder)
    kPrivate,  // the user's, no one else may even enter it (XDG_RUNTIME_DIR)
    kShared,  // root's or the user's, sticky when everyone may write to it (/tmp)
};

struct FolderRules {
    BaseFolder base = BaseFolder::kOwn;
    // True: the folders below the base are this program's own, put (back) to 0700. False: one that
    // others may write to is refused and its mode left as it is.
    bool tightenBelow = true;
};

// Opens `base` + "/" + `below` (`below` relative, may be empty or hold several folders). `base` must
// be absolute; on the way to it every missing folder is made 0700, and a symbolic link is followed
// only where it lies in a folder that no one but root and the user can change (a link elsewhere
// could be another user's, swapped in at any time). The base is then checked by `rules.base`. Below
// it no link is ever followed: each folder is made 0700 when missing and must be the user's.
CheckedFolder OpenPrivateFolder(const std::string& base, std::string_view below,
                                const FolderRules& rules = {});

// A folder that only the current user can enter, for locks and sockets: $XDG_RUNTIME_DIR when it
// is a real folder of his with no access for others, else /tmp/vistaloom-<uid>, made (or put back
// to) 0700. "" when neither can be trusted (another user's, a link).
std::string UserRuntimeDir();

}  // namespace platform
