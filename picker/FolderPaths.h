#pragma once

#include "platform/FolderEnumeration.h"

#include <string>
#include <vector>

// Folder paths of the tree begin and end with "/": "/" is the root, "/a/b/" a folder two levels
// down.

// The folder path of a tree item from the texts of the item and its parents up to the root
// (item first). Texts equal to "/" (the root's) add nothing; no texts (no item) give "".
std::wstring PathOfItem(const std::vector<std::wstring>& textsUpward);

// The start folder's components for the walk down the tree: one leading "/" is dropped, then the
// text is split at each "/"; a trailing "/" adds no component. "/a/b" and "/a/b/" give "a", "b";
// "/" and "" give none (the caller tells them apart); "/a//b" gives "a", "", "b".
std::vector<std::wstring> SplitStartFolder(const std::wstring& startFolder);

// The names of the sub-folders of `folderPath` matching `pattern` that are not hidden, in
// enumeration order. False, with no names, when the folder cannot be read.
bool ReadSubfolderNames(platform::FolderEnumerator& folders, const std::wstring& folderPath,
                        const std::wstring& pattern, std::vector<std::wstring>& names);

// Reads through `folders`, keeping the last result: the next read of the same text takes it
// instead of reading the folder again. The picker's open reads each folder once through it.
class FolderReadMemo : public platform::FolderEnumerator {
public:
    explicit FolderReadMemo(platform::FolderEnumerator& folders)
        : m_folders(folders)
    {
    }
    bool Enumerate(const std::string& folderAndPattern, std::vector<platform::FolderEntry>& entries) override;

private:
    platform::FolderEnumerator& m_folders;
    std::string m_strKept;  // the text of the kept read; empty: nothing kept
    bool m_bKeptResult = false;
    std::vector<platform::FolderEntry> m_kept;
};
