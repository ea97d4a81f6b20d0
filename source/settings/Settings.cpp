/*
 * Maps between the text of an ini file and the settings' values, driven by the kSettingKeys table.
 * A stored text passes through Value, which puts in the default and limits the length, and a count
 * goes on through Count, which checks the number. Both only gather warnings in a list, so that the
 * public readers can either log them or hand them to the caller. Writes go through Set, one key at
 * a time.
 */
#include "settings/Settings.h"

#include "log/LogMessage.h"
#include "settings/SettingKeys.h"

#include <boost/format.hpp>

#include <algorithm>

namespace {

// The profile functions hand values over in a buffer of 256 characters.
constexpr std::size_t kMaxValueCharacters = 255;

// The value cut to its first characters, never inside a UTF-8 sequence.
std::string FirstCharacters(const std::string& sValue, std::size_t iCount) {
    std::size_t iCharacters = 0;
    for (std::size_t i = 0; i < sValue.size(); ++i) {
        const bool bStartsCharacter = (static_cast<unsigned char>(sValue[i]) & 0xC0) != 0x80;
        // Continuation bytes (10xxxxxx) are not counted, so the cut falls just before the first
        // byte of character iCount + 1. With iCount 2, "aéb" is cut at byte 3 and gives "aé".
        if (bStartsCharacter && iCharacters++ == iCount) {
            return sValue.substr(0, i);
        }
    }
    return sValue;
}

void LogWarnings(const std::vector<std::string>& asWarning) {
    for (const auto& sWarning : asWarning) {
        LogMessage(ELogLevel::Warning, sWarning);
    }
}

} // namespace

std::optional<int> CountValue(const CSettingKey& key, const std::string& sText) {
    // Nine digits at most: no overflow on the way to the comparison.
    if (sText.empty() || sText.size() > 9 ||
        !std::all_of(sText.begin(), sText.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // The checks above leave stoi nothing to throw on: one to nine digits, 999999999 at most.
    // Leading zeros pass, so "007" is 7.
    const int iValue = std::stoi(sText);
    if (iValue > key.iMaximum) {
        return std::nullopt;
    }
    return iValue;
}

CSettings::CSettings(const std::string& sFileName) : m_sFileName(sFileName), m_iniFile(sFileName) {}

std::string CSettings::Value(const CSettingKey& key, const std::optional<std::string>& sStored,
                             std::vector<std::string>& asWarning) const {
    if (!sStored) {
        return key.sDefault;
    }
    // A key stored empty stays empty here and does not take the default, unlike a missing key. An
    // empty count gets this warning and then a second one from Count, which does put the default
    // in.
    if (sStored->empty() && *key.sDefault != '\0') {
        asWarning.push_back(std::string(key.sGetter) +
                            " Failed to read settings from file:" + m_sFileName);
    }
    return FirstCharacters(*sStored, kMaxValueCharacters);
}

int CSettings::Count(const CSettingKey& key, const std::optional<std::string>& sStored,
                     std::vector<std::string>& asWarning) const {
    const std::string sValue = Value(key, sStored, asWarning);
    if (const auto iValue = CountValue(key, sValue)) {
        return *iValue;
    }
    asWarning.push_back((boost::format("%1%: '%2%' in %3% is not a whole number from 0 to %4%; "
                                       "the default %5% is used") %
                         key.sGetter % sValue % m_sFileName % key.iMaximum % key.sDefault)
                            .str());
    // Dereferenced without a check, so the default of every count key must itself pass CountValue,
    // as "5" does with a maximum of 100.
    return *CountValue(key, key.sDefault);
}

std::string CSettings::Get(const CSettingKey& key) const {
    std::vector<std::string> asWarning;
    std::string sValue = Value(key, m_iniFile.ReadValue(kSection, key.sName), asWarning);
    LogWarnings(asWarning);
    return sValue;
}

int CSettings::GetCount(const CSettingKey& key) const {
    std::vector<std::string> asWarning;
    const int iValue = Count(key, m_iniFile.ReadValue(kSection, key.sName), asWarning);
    LogWarnings(asWarning);
    return iValue;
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

// The getters and setters pick their key by its position in kSettingKeys: a change to the table's
// order must be matched here.
std::string CSettings::GetPathDatabase() const {
    return Get(kSettingKeys[0]);
}
std::string CSettings::GetPathCsvDropFolder() const {
    return Get(kSettingKeys[1]);
}
std::string CSettings::GetPathSqliteCmd() const {
    return Get(kSettingKeys[2]);
}
int CSettings::GetSnapshotsKept() const {
    return GetCount(kSettingKeys[3]);
}

void CSettings::SetPathDatabase(const std::string& sPath) const {
    Set(kSettingKeys[0], sPath);
}
void CSettings::SetPathCsvDropFolder(const std::string& sPath) const {
    Set(kSettingKeys[1], sPath);
}
void CSettings::SetPathSqliteCmd(const std::string& sPath) const {
    Set(kSettingKeys[2], sPath);
}
void CSettings::SetSnapshotsKept(int iKept) const {
    Set(kSettingKeys[3], std::to_string(iKept));
}

CSettingsPaths CSettings::ValuesIn(const std::optional<std::string>& sText,
                                   std::vector<std::string>& asWarning) const {
    CSettingsPaths values;
    for (const CSettingKey& key : kSettingKeys) {
        // Without a text every key counts as missing and takes its default without a warning.
        const auto sStored = sText ? ini::FindValue(*sText, kSection, key.sName) : std::nullopt;
        // A count is turned back into text from its number, so "007" in the file comes out as "7".
        values.*key.pValue = key.picker == ESettingPicker::Count
                                 ? std::to_string(Count(key, sStored, asWarning))
                                 : Value(key, sStored, asWarning);
    }
    return values;
}

CSettingsPaths CSettings::Read(std::vector<std::string>& asWarning) const {
    std::error_code error;
    // The error is dropped: when ReadText gives no text, the defaults are returned whatever the
    // reason. ReadIfReadable is the one that tells the reasons apart.
    return ValuesIn(m_iniFile.ReadText(error), asWarning);
}

std::optional<CSettingsPaths> CSettings::ReadIfReadable(std::error_code& error) const {
    const auto sText = m_iniFile.ReadText(error);
    if (!sText && error != std::errc::no_such_file_or_directory &&
        error != std::errc::not_a_directory) {
        return std::nullopt;
    }
    // A missing file has left its code in error; it is cleared so that returned values never come
    // with an error.
    error.clear();
    std::vector<std::string> asWarning;
    CSettingsPaths values = ValuesIn(sText, asWarning);
    LogWarnings(asWarning);
    return values;
}

CSettingsPaths CSettings::Read() const {
    std::vector<std::string> asWarning;
    CSettingsPaths values = Read(asWarning);
    LogWarnings(asWarning);
    return values;
}

CSettingsWrite CSettings::WriteChanged(const CSettingsPaths& before,
                                       const CSettingsPaths& after) const {
    CSettingsWrite written;
    for (const CSettingKey& key : kSettingKeys) {
        if (after.*key.pValue != before.*key.pValue) {
            const CWriteResult result = Set(key, after.*key.pValue);
            // Only the first failure is kept, and the loop goes on, so later settings are still
            // written and earlier ones stay written.
            if (written.result && !result) {
                written.result = result;
            }
            // Set even when the write failed: it tells that the values differed, not that the file
            // changed.
            written.bChanged = true;
        }
    }
    return written;
}
