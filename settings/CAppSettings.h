#pragma once

#include "platform/FileStore.h"

#include <cstdint>
#include <string>

// The values kept between runs in section "AppConfig" of "configImage.ini" in the program folder,
// and the folders derived from that folder. Loaded by the constructor, written back by the
// destructor; a missing, unreadable or empty value keeps its default, and nothing is reported.
// Every key, its default and its rule stand in one table (CAppSettings.cpp).
class CAppSettings {
public:
    // Loads from the folder of the running executable.
    CAppSettings();
    // Loads from the folder of `executablePath` (everything before its last "/"), reading and
    // saving through `store` (not owned; it outlives the record). Each file is read once.
    explicit CAppSettings(const std::string& executablePath,
                          platform::FileStore& store = platform::RealFileStore());
    // Saves into "configImage.ini" when that file exists; never creates it.
    virtual ~CAppSettings();

    CAppSettings(const CAppSettings&) = delete;
    CAppSettings& operator=(const CAppSettings&) = delete;

    // The program folder, without a trailing "/".
    std::wstring m_strAppDir;
    // From "config/config.ini" (read only), else m_strAppDir + "/Video".
    std::wstring m_strVideoDir;
    // m_strAppDir + "/Data".
    std::wstring m_strDataDir;
    // The media browser's start folder.
    std::wstring m_strVideoFileName;
    // The folder the image picker opens at.
    std::wstring m_strIDCardEXE;
    int32_t m_iVideoCapInterval;
    int32_t m_iDisplayRatio;
    int32_t m_bAutoThresh;
    int32_t m_iThreshhold;
    int32_t m_bCapSound;
    int32_t m_iMosiacType;

private:
    // The program folder as the file system's bytes.
    std::string m_appDirBytes;
    platform::FileStore* m_pStore;
};

// The run's one settings record. The first call loads it from the running executable's folder
// (main makes that call right after setlocale, before the application object exists); it is
// saved when the process ends, by a return from main or by exit().
CAppSettings& TheSettings();
