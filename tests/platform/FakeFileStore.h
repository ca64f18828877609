#pragma once

#include "platform/FileStore.h"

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

    bool ReplaceWhole(const std::string& path, std::string_view contents) override
    {
        ++m_replacements[path];
        if (m_bRefuseReplacements || path.empty())
            return false;
        m_files[path] = std::string(contents);
        return true;
    }

    std::map<std::string, std::string> m_files;
    std::map<std::string, int> m_reads;
    std::map<std::string, int> m_replacements;
    bool m_bRefuseReplacements = false;
};

}  // namespace testing_support
