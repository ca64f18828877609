#pragma once

#include <string>

namespace platform {

// Full path of the running executable (symbolic links resolved), or "" when the kernel will not
// tell. The bytes are the file system's own.
std::string ExecutablePath();

// The folder part of a path: everything before its last "/", or "" when it has none.
std::string FolderOf(const std::string& path);

}  // namespace platform
