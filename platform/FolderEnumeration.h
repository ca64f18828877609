#pragma once

#include "handheld/FileTime.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// One entry of a folder as an enumeration reports it.
struct FolderEntry {
    std::string name;  // the file system's bytes
    bool isFolder = false;
    bool isHidden = false;  // the name starts with "."
    std::uint64_t size = 0;
    handheld::FileTime creationTime = 0;  // the last status change; Linux keeps no creation time here
    handheld::FileTime lastAccessTime = 0;
    handheld::FileTime lastWriteTime = 0;
};

// Folder enumeration, behind an interface so that tests can count and fake it.
class FolderEnumerator {
public:
    virtual ~FolderEnumerator() = default;

    // The entries matching `folderAndPattern`, a folder path followed directly by a name pattern
    // ("/a/b/*"; "*" and "?" as in shell globs, matching leading dots too), split at the last "/".
    // Entries come in the file system's order; "." and ".." are left out. Returns false with no
    // entries when the text holds no "/" or the folder cannot be read.
    virtual bool Enumerate(const std::string& folderAndPattern, std::vector<FolderEntry>& entries) = 0;
};

// The real file system (opendir/readdir + stat; links are followed, a broken link is reported as
// itself), seen below `root`: with root "/tmp/x" the folder "/a/" is "/tmp/x/a/".
class RealFolderEnumerator : public FolderEnumerator {
public:
    explicit RealFolderEnumerator(std::string root = {});
    bool Enumerate(const std::string& folderAndPattern, std::vector<FolderEntry>& entries) override;

private:
    std::string m_root;
};

}  // namespace platform
