#pragma once

#include "platform/FolderEnumeration.h"

#include <map>
#include <string>
#include <vector>

namespace testing_support {

// Folders in memory: folder path (ending in "/") to its entries. Patterns other than "*" match
// nothing; every read is counted per folder.
class VirtualFolders : public platform::FolderEnumerator {
public:
    void Add(const std::string& folder, platform::FolderEntry entry)
    {
        m_folders[folder].push_back(std::move(entry));
    }
    void AddFolder(const std::string& folder) { m_folders[folder]; }

    bool Enumerate(const std::string& folderAndPattern, std::vector<platform::FolderEntry>& entries) override
    {
        entries.clear();
        const std::size_t slash = folderAndPattern.rfind('/');
        if (slash == std::string::npos)
            return false;
        const std::string folder = folderAndPattern.substr(0, slash + 1);
        ++reads[folder];
        const auto found = m_folders.find(folder);
        if (found == m_folders.end())
            return false;
        if (folderAndPattern.substr(slash + 1) == "*")
            entries = found->second;
        return true;
    }

    std::map<std::string, int> reads;

private:
    std::map<std::string, std::vector<platform::FolderEntry>> m_folders;
};

// The real file system below `root`, counting reads per folder.
class CountingFolders : public platform::FolderEnumerator {
public:
    explicit CountingFolders(const std::string& root) : m_real(root) { }
    bool Enumerate(const std::string& folderAndPattern, std::vector<platform::FolderEntry>& entries) override
    {
        ++reads[folderAndPattern.substr(0, folderAndPattern.rfind('/') + 1)];
        return m_real.Enumerate(folderAndPattern, entries);
    }

    std::map<std::string, int> reads;

private:
    platform::RealFolderEnumerator m_real;
};

}  // namespace testing_support
