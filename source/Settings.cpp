#include "Settings.h"

#include "LogMessage.h"

namespace {

constexpr const char* kSection = "KorvelWallServer";

// The profile functions hand values over in a buffer of 256 characters.
constexpr std::size_t kMaxValueCharacters = 255;

// The value cut to its first characters, never inside a UTF-8 sequence.
std::string FirstCharacters(const std::string& sValue, std::size_t iCount) {
    std::size_t iCharacters = 0;
    for (std::size_t i = 0; i < sValue.size(); ++i) {
        const bool bStartsCharacter = (static_cast<unsigned char>(sValue[i]) & 0xC0) != 0x80;
        if (bStartsCharacter && iCharacters++ == iCount) {
            return sValue.substr(0, i);
        }
    }
    return sValue;
}

} // namespace

// One key of the section with its default and the names its messages carry.
struct CSettingKey {
    const char* sName;
    const char* sDefault;
    const char* sGetter;
    const char* sSetter;
};

namespace {
const CSettingKey kPathDatabase{"PathDatabase", "../database", "GetPathDatabase",
                                "SetPathDatabase"};
const CSettingKey kPathCsvDropFolder{"PathCsvDropFolder", "../csv_drop_folder",
                                     "GetPathCsvDropFolder", "SetPathCsvDropFolder"};
const CSettingKey kPathSqliteCmd{"PathSqliteCmd", "/usr/bin/sqlite3", "GetPathSqliteCmd",
                                 "SetPathSqliteCmd"};
} // namespace

CSettings::CSettings(const std::string& sFileName) : m_sFileName(sFileName), m_iniFile(sFileName) {}

std::string CSettings::Get(const CSettingKey& key) const {
    const auto sValue = m_iniFile.ReadValue(kSection, key.sName);
    if (!sValue) {
        return key.sDefault;
    }
    if (sValue->empty()) {
        LogMessage(ELogLevel::Warning, std::string(key.sGetter) + " Failed to read settings from file:" + m_sFileName);
    }
    return FirstCharacters(*sValue, kMaxValueCharacters);
}

void CSettings::Set(const CSettingKey& key, const std::string& sValue) const {
    if (!m_iniFile.WriteValue(kSection, key.sName, sValue)) {
        LogMessage(ELogLevel::Error, std::string(key.sSetter) + " Failed to write settings to file:" + m_sFileName);
    }
}

std::string CSettings::GetPathDatabase() const {
    return Get(kPathDatabase);
}
std::string CSettings::GetPathCsvDropFolder() const {
    return Get(kPathCsvDropFolder);
}
std::string CSettings::GetPathSqliteCmd() const {
    return Get(kPathSqliteCmd);
}

void CSettings::SetPathDatabase(const std::string& sPath) const {
    Set(kPathDatabase, sPath);
}
void CSettings::SetPathCsvDropFolder(const std::string& sPath) const {
    Set(kPathCsvDropFolder, sPath);
}
void CSettings::SetPathSqliteCmd(const std::string& sPath) const {
    Set(kPathSqliteCmd, sPath);
}
