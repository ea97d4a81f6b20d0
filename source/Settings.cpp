/*
 * Reads and writes the path settings of one ini file. The rows of kSettingKeys drive it: the named
 * getters and setters pick a row by position, Read and WriteChanged go through all rows, and each
 * access ends in Get or Set, which do the logging.
 */
#include "Settings.h"

#include "LogMessage.h"
#include "SettingKeys.h"

namespace {

// The profile functions hand values over in a buffer of 256 characters.
constexpr std::size_t kMaxValueCharacters = 255;

// The value cut to its first characters, never inside a UTF-8 sequence.
std::string FirstCharacters(const std::string& sValue, std::size_t iCount) {
    std::size_t iCharacters = 0;
    for (std::size_t i = 0; i < sValue.size(); ++i) {
        // UTF-8 continuation bytes have the top bits 10 and start no character. Cutting "aéb" to
        // 2: a and é raise the count to 2, the second byte of é is skipped, and b finds the count
        // at 2, so the first 3 bytes remain.
        const bool bStartsCharacter = (static_cast<unsigned char>(sValue[i]) & 0xC0) != 0x80;
        if (bStartsCharacter && iCharacters++ == iCount) {
            return sValue.substr(0, i);
        }
    }
    return sValue;
}

} // namespace

CSettings::CSettings(const std::string& sFileName) : m_sFileName(sFileName), m_iniFile(sFileName) {}

std::string CSettings::Get(const CSettingKey& key) const {
    const auto sValue = m_iniFile.ReadValue(kSection, key.sName);
    // The default stands in for a missing value only: one that is there but empty gives a warning
    // and stays empty.
    if (!sValue) {
        return key.sDefault;
    }
    if (sValue->empty()) {
        LogMessage(ELogLevel::Warning, std::string(key.sGetter) + " Failed to read settings from file:" + m_sFileName);
    }
    return FirstCharacters(*sValue, kMaxValueCharacters);
}

CWriteResult CSettings::Set(const CSettingKey& key, const std::string& sValue) const {
    const CWriteResult written = m_iniFile.WriteValue(kSection, key.sName, sValue);
    if (!written) {
        LogMessage(ELogLevel::Error,
                   std::string(key.sSetter) + " Failed to write settings to file:" + m_sFileName);
        LogMessage(ELogLevel::Error, m_sFileName + ": " + written.Error().message());
    }
    return written;
}

std::string CSettings::GetPathDatabase() const {
    // The index relies on the order of kSettingKeys: moving a row there changes which setting the
    // named getters and setters reach.
    return Get(kSettingKeys[0]);
}
std::string CSettings::GetPathCsvDropFolder() const {
    return Get(kSettingKeys[1]);
}
std::string CSettings::GetPathSqliteCmd() const {
    return Get(kSettingKeys[2]);
}

void CSettings::SetPathDatabase(const std::string& sPath) const {
    // The result is dropped here, so a failed write shows only in the log.
    Set(kSettingKeys[0], sPath);
}
void CSettings::SetPathCsvDropFolder(const std::string& sPath) const {
    Set(kSettingKeys[1], sPath);
}
void CSettings::SetPathSqliteCmd(const std::string& sPath) const {
    Set(kSettingKeys[2], sPath);
}

CSettingsPaths CSettings::Read() const {
    CSettingsPaths values;
    for (const CSettingKey& key : kSettingKeys) {
        values.*key.pValue = Get(key);
    }
    return values;
}

CSettingsWrite CSettings::WriteChanged(const CSettingsPaths& before,
                                       const CSettingsPaths& after) const {
    CSettingsWrite written;
    for (const CSettingKey& key : kSettingKeys) {
        if (after.*key.pValue != before.*key.pValue) {
            const CWriteResult result = Set(key, after.*key.pValue);
            // The first failure is kept, and the later keys are still written. bChanged is set
            // even when the write failed.
            if (written.result && !result) {
                written.result = result;
            }
            written.bChanged = true;
        }
    }
    return written;
}
