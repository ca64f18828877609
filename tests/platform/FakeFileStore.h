#pragma once

#include "platform/FileStore.h"

#include <cerrno>
#include <map>
#include <string>

namespace testing_support {

// Files in memory, path to contents, with every read and replacement counted per path. Set
// m_bRefuseReplacements to make every replacement fail.
class FakeFileStore : public platform::FileStore {
public:
    bool ReadRegularFile(const std::string& path, std::size_t maxSize, std::string& contents) override
    {
        ++m_reads[path];
        const auto found = m_files.find(path);
        if (found == m_files.end() || found->second.size() > maxSize)
            return false;
        contents = found->second;
        return true;
    }

    // The stamp is the contents' size and how often the path was replaced: a new version, a new stamp.
    bool ReadFileStart(const std::string& path, std::size_t limit, std::string& contents,
                       platform::FileStamp& stamp) override
    {
        ++m_reads[path];
        const auto found = m_files.find(path);
        if (found == m_files.end())
            return false;
        contents = found->second.substr(0, limit);
        stamp = {};
        stamp.inode = static_cast<std::uint64_t>(m_replacements[path]);
        stamp.size = found->second.size();
        return true;
    }

    bool ReplaceWhole(const std::string& path, std::string_view contents) override
    {
        ++m_replacements[path];
        if (m_bRefuseReplacements || path.empty())
            return false;
        m_files[path] = std::string(contents);
        return true;
    }

    // The file store's own rules (names, never replacing) are the real store's tests' business:
    // here `source` is a path in m_files and the first free name is taken.
    platform::Publication PublishNew(const std::string& folder, const platform::NameForAttempt& nameFor,
                                     int maxNames, std::string_view head, const std::string& source,
                                     std::uint64_t sourceOffset) override
    {
        const auto found = m_files.find(source);
        if (m_bRefuseReplacements || found == m_files.end() || found->second.size() < sourceOffset)
            return {{}, EIO};
        for (int number = 1; number <= maxNames; ++number) {
            const std::string path = folder + "/" + nameFor(number);
            if (m_files.count(path))
                continue;
            m_files[path] = std::string(head) + found->second.substr(sourceOffset);
            return {path, 0};
        }
        return {{}, EEXIST};
    }

    bool ReplaceEntryWithFile(const std::string& path, const std::string& source) override
    {
        const auto found = m_files.find(source);
        return found != m_files.end() && ReplaceWhole(path, std::string(found->second));
    }

    // Kept under the folder's path and the name.
    bool ReplaceWholeIn(const platform::CheckedFolder& folder, const std::string& name, std::string_view contents,
                        unsigned) override
    {
        return ReplaceWhole(folder.path + "/" + name, contents);
    }

    std::map<std::string, std::string> m_files;
    std::map<std::string, int> m_reads;
    std::map<std::string, int> m_replacements;
    bool m_bRefuseReplacements = false;
};

}  // namespace testing_support
