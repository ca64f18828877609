#pragma once

#include <string>

namespace platform {

// A folder that only the current user can enter, for locks and sockets: $XDG_RUNTIME_DIR when it
// is a real folder of ours with no access for others, else /tmp/vistaloom-<uid>, created with mode
// 0700 when missing. Returns "" when neither can be trusted (wrong owner, open to others, a link).
std::string UserRuntimeDir();

// True when `path` is a folder (not a link to one) owned by this user with no group or other
// permission bits.
bool IsPrivateFolder(const std::string& path);

}  // namespace platform
