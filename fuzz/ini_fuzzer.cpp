// INI files as the program may find them. Input: an optional "key\0value\0section\0" head, then
// the file. Reading never fails badly, what is written reads back as the same entries (with the
// file's byte-order mark and line end), a value that SetValue accepts is the one read back, and
// lines ended by CR alone read as the same lines ended by LF, and writing values in one pass gives
// the bytes of one SetValue per value.
#include "settings/CIniStore.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string NextField(std::string_view& input, const char* fallback)
{
    const size_t end = input.find('\0');
    if (end == std::string_view::npos)
        return fallback;
    std::string field(input.substr(0, end));
    input.remove_prefix(end + 1);
    return field;
}

// One file in memory.
class MemoryStore : public platform::FileStore {
public:
    bool ReadRegularFile(const std::string&, std::size_t maxSize, std::string& contents) override
    {
        if (m_contents.size() > maxSize)
            return false;
        contents = m_contents;
        return true;
    }
    bool ReplaceWhole(const std::string&, std::string_view contents) override
    {
        m_contents = std::string(contents);
        return true;
    }
    // The INI engine never publishes a new file nor replaces one from a file.
    platform::Publication PublishNew(const std::string&, const platform::NameForAttempt&, int, std::string_view,
                                     const std::string&, std::uint64_t) override
    {
        return {{}, EROFS};
    }
    bool ReadFileStart(const std::string&, std::size_t, std::string&, platform::FileStamp&) override
    {
        return false;
    }
    bool ReplaceEntryWithFile(const std::string&, const std::string&) override { return false; }
    bool ReplaceWholeIn(const platform::CheckedFolder&, const std::string&, std::string_view, unsigned) override
    {
        return false;
    }

    std::string m_contents;
};

const IniRecord* FirstMatch(const IniRecordList& list, const std::string& key, const std::string& section)
{
    for (const IniRecord& record : list.m_arrRecords) {
        if (!record.m_bPlainText && record.m_strSection == section && record.m_strKey == key)
            return &record;
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string key = NextField(input, "m_strIDCardEXE");
    const std::string value = NextField(input, "/media/card/");
    const std::string section = NextField(input, "AppConfig");

    const IniRecordList list = CIniStore::ParseRecords(input);
    if (CIniStore::ParseRecords(CIniStore::FormatRecords(list)) != list)
        std::abort();
    if (input.find('\r') == std::string_view::npos) {
        std::string crOnly(input);
        std::replace(crOnly.begin(), crOnly.end(), '\n', '\r');
        const IniRecordList classic = CIniStore::ParseRecords(crOnly);
        if (classic.m_arrRecords != list.m_arrRecords
            || classic.m_strTrailingComments != list.m_strTrailingComments)
            std::abort();
    }

    IniRecordList twice = list;
    CIniStore::SetValue(twice, key, value, section);
    CIniStore::SetValue(twice, "m_iMosiacType", "0", section);
    MemoryStore store;
    store.m_contents = std::string(input);
    if (!CIniStore::WriteValues("f", section, {{key, value}, {"m_iMosiacType", "0"}}, store)
        || store.m_contents != CIniStore::FormatRecords(twice))
        std::abort();

    IniRecordList changed = list;
    if (!CIniStore::SetValue(changed, key, value, section)) {
        if (changed != list)
            std::abort();
        return 0;
    }
    const IniRecordList reread = CIniStore::ParseRecords(CIniStore::FormatRecords(changed));
    if (reread != changed)
        std::abort();
    const IniRecord* record = FirstMatch(reread, key, section);
    if (!record || record->m_strValue != value)
        std::abort();
    return 0;
}
