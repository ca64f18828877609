#include "settings/CAppSettings.h"

#include "settings/CIniStore.h"
#include "platform/ExecutablePath.h"
#include "handheld/TextEncoding.h"

#include <limits>
#include <utility>
#include <variant>
#include <vector>

namespace {

constexpr char kSection[] = "AppConfig";

enum class SettingsFile {
    kMain,  // "configImage.ini": loaded at start, saved at exit
    kConfig,  // "config/config.ini": loaded only
};

std::string FilePath(const std::string& appDir, SettingsFile file)
{
    return appDir + (file == SettingsFile::kMain ? "/configImage.ini" : "/config/config.ini");
}

// A folder: the value widened; empty gives the default, which with m_bInProgramFolder follows
// the program folder.
struct FolderRule {
    std::wstring CAppSettings::*m_pMember;
    const wchar_t* m_szDefault;
    bool m_bInProgramFolder = false;
};

// A number: the value's leading decimal number as atoi reads it (0 when it has none); empty gives
// the default. Saved with "%d".
struct NumberRule {
    int32_t CAppSettings::*m_pMember;
    int32_t m_nDefault;
};

struct SettingKey {
    SettingsFile m_file;
    const char* m_szKey;
    std::variant<FolderRule, NumberRule> m_rule;
};

// Every key of section "AppConfig", in the order of the load and of the save.
const SettingKey kSettingKeys[] = {
    {SettingsFile::kConfig, "VideoDir", FolderRule{&CAppSettings::m_strVideoDir, L"/Video", true}},
    {SettingsFile::kMain, "VideoFileName", FolderRule{&CAppSettings::m_strVideoFileName, L"/"}},
    {SettingsFile::kMain, "VideoCapInterval", NumberRule{&CAppSettings::m_iVideoCapInterval, 5}},
    {SettingsFile::kMain, "m_iDisplayRatio", NumberRule{&CAppSettings::m_iDisplayRatio, 0}},
    {SettingsFile::kMain, "m_bAutoThresh", NumberRule{&CAppSettings::m_bAutoThresh, 1}},
    {SettingsFile::kMain, "m_iThreshhold", NumberRule{&CAppSettings::m_iThreshhold, 128}},
    {SettingsFile::kMain, "m_bCapSound", NumberRule{&CAppSettings::m_bCapSound, 1}},
    {SettingsFile::kMain, "m_strIDCardEXE", FolderRule{&CAppSettings::m_strIDCardEXE, L"/"}},
    {SettingsFile::kMain, "m_iMosiacType", NumberRule{&CAppSettings::m_iMosiacType, 0}},
};

// The leading decimal number, as atoi reads it; out-of-range numbers stop at the int32 limits.
int32_t LeadingNumber(const std::string& text)
{
    size_t at = text.find_first_not_of(" \t\n\v\f\r");
    if (at == std::string::npos)
        return 0;
    const bool negative = text[at] == '-';
    if (text[at] == '-' || text[at] == '+')
        ++at;
    const int64_t limit = negative ? -int64_t{std::numeric_limits<int32_t>::min()}
                                   : int64_t{std::numeric_limits<int32_t>::max()};
    int64_t magnitude = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        magnitude = magnitude * 10 + (text[at] - '0');
        if (magnitude > limit) {
            magnitude = limit;
            break;
        }
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

template <typename... Handlers> struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <typename... Handlers> Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace

CAppSettings::CAppSettings()
    : CAppSettings(platform::ExecutablePath())
{
}

CAppSettings::CAppSettings(const std::string& executablePath, platform::FileStore& store)
    : m_appDirBytes(platform::FolderOf(executablePath))
    , m_pStore(&store)
{
    m_strAppDir = FromMultiByte(m_appDirBytes);
    m_strDataDir = m_strAppDir + L"/Data";

    // Each file is read and parsed once, and its entries are not kept; a file that cannot be read
    // leaves every default.
    std::vector<std::string> values[2];
    for (const SettingsFile file : {SettingsFile::kMain, SettingsFile::kConfig}) {
        std::vector<std::string> keys;
        for (const SettingKey& setting : kSettingKeys) {
            if (setting.m_file == file)
                keys.push_back(setting.m_szKey);
        }
        std::vector<std::string>& fileValues = values[static_cast<int>(file)];
        fileValues.resize(keys.size());
        CIniStore::ReadValues(FilePath(m_appDirBytes, file), kSection, keys, fileValues, store);
    }
    // Each file's values stand in the table's order.
    size_t taken[2] = {0, 0};
    for (const SettingKey& setting : kSettingKeys) {
        const auto file = static_cast<int>(setting.m_file);
        const std::string& value = values[file][taken[file]++];
        std::visit(Overloaded{
                       [&](const FolderRule& rule) {
                           std::wstring& member = this->*rule.m_pMember;
                           member = FromMultiByte(value);
                           if (member.empty())
                               member = (rule.m_bInProgramFolder ? m_strAppDir : std::wstring())
                                   + rule.m_szDefault;
                       },
                       [&](const NumberRule& rule) {
                           this->*rule.m_pMember = value.empty() ? rule.m_nDefault : LeadingNumber(value);
                       },
                   },
                   setting.m_rule);
    }
}

CAppSettings::~CAppSettings()
{
    // One read and one replacement for every value: the file ends as one WriteValue per key in
    // the table's order would leave it. A value the format cannot hold leaves the others written.
    std::vector<std::pair<std::string, std::string>> values;
    for (const SettingKey& setting : kSettingKeys) {
        if (setting.m_file != SettingsFile::kMain)
            continue;
        values.emplace_back(
            setting.m_szKey,
            std::visit(Overloaded{
                           [&](const FolderRule& rule) { return ToMultiByte(this->*rule.m_pMember); },
                           [&](const NumberRule& rule) { return std::to_string(this->*rule.m_pMember); },
                       },
                       setting.m_rule));
    }
    // Never creates the file.
    CIniStore::WriteValues(FilePath(m_appDirBytes, SettingsFile::kMain), kSection, values, *m_pStore);
}

CAppSettings& TheSettings()
{
    // Static storage, so that exit() saves it as well as a return from main does.
    static CAppSettings settings;
    return settings;
}
