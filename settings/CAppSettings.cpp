#include "CAppSettings.h"

#include "CIniStore.h"
#include "ExecutablePath.h"
#include "TextEncoding.h"

#include <limits>
#include <utility>

namespace {

constexpr char kSection[] = "AppConfig";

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

// An empty value counts as missing; any other becomes its leading number, 0 when it has none.
void ReadNumber(int32_t& member, const char* key, const std::string& file)
{
    const std::string value = CIniStore::ReadValue(key, kSection, file);
    if (!value.empty())
        member = LeadingNumber(value);
}

void ReadFolder(std::wstring& member, const char* key, const std::string& file)
{
    member = FromMultiByte(CIniStore::ReadValue(key, kSection, file));
    if (member.empty())
        member = L"/";
}

}  // namespace

CAppSettings::CAppSettings() : CAppSettings(platform::ExecutablePath()) { }

CAppSettings::CAppSettings(const std::string& executablePath)
    : m_appDirBytes(platform::FolderOf(executablePath))
{
    m_strAppDir = FromMultiByte(m_appDirBytes);
    m_strDataDir = m_strAppDir + L"/Data";

    const std::string videoFile = m_appDirBytes + "/config/config.ini";
    m_strVideoDir = FromMultiByte(CIniStore::ReadValue("VideoDir", kSection, videoFile));
    if (m_strVideoDir.empty())
        m_strVideoDir = m_strAppDir + L"/Video";

    const std::string file = MainFile();
    ReadFolder(m_strVideoFileName, "VideoFileName", file);
    ReadNumber(m_iVideoCapInterval, "VideoCapInterval", file);
    ReadNumber(m_iDisplayRatio, "m_iDisplayRatio", file);
    ReadNumber(m_bAutoThresh, "m_bAutoThresh", file);
    ReadNumber(m_iThreshhold, "m_iThreshhold", file);
    ReadNumber(m_bCapSound, "m_bCapSound", file);
    ReadFolder(m_strIDCardEXE, "m_strIDCardEXE", file);
    ReadNumber(m_iMosiacType, "m_iMosiacType", file);
}

CAppSettings::~CAppSettings()
{
    // One read and one replacement for the eight values: the file ends as eight WriteValue calls
    // in this order would leave it, without rewriting and syncing it eight times at exit.
    const std::string file = MainFile();
    IniRecordList list;
    if (!CIniStore::LoadRecords(file, list))
        return;  // never creates the file
    const std::pair<const char*, std::string> values[] = {
        {"VideoFileName", ToMultiByte(m_strVideoFileName)},
        {"VideoCapInterval", std::to_string(m_iVideoCapInterval)},
        {"m_iDisplayRatio", std::to_string(m_iDisplayRatio)},
        {"m_bAutoThresh", std::to_string(m_bAutoThresh)},
        {"m_iThreshhold", std::to_string(m_iThreshhold)},
        {"m_bCapSound", std::to_string(m_bCapSound)},
        {"m_strIDCardEXE", ToMultiByte(m_strIDCardEXE)},
        {"m_iMosiacType", std::to_string(m_iMosiacType)},
    };
    // Each value stands alone: one the format cannot hold leaves the others to be written.
    for (const auto& [key, value] : values)
        CIniStore::SetValue(list, key, value, kSection);
    CIniStore::SaveRecords(file, list);
}

std::string CAppSettings::MainFile() const
{
    return m_appDirBytes + "/configImage.ini";
}

CAppSettings& TheSettings()
{
    // Static storage, so that exit() saves it as well as a return from main does.
    static CAppSettings settings;
    return settings;
}
