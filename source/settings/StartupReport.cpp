#include "settings/StartupReport.h"

#include "log/LogMessage.h"
#include "platform/FileAccess.h"
#include "platform/IniFile.h"
#include "settings/SettingKeys.h"
#include "settings/Settings.h"
#include "settings/SettingsLocation.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>

#include <algorithm>

std::vector<std::string> UnknownSettingKeys(const std::string& sFile) {
    std::vector<std::string> asUnknown;
    const auto asKey = CIniFile(sFile).ReadKeys(CSettings::kSection);
    if (!asKey) {
        return asUnknown;
    }
    for (const auto& sKey : *asKey) {
        const bool bKnown =
            std::any_of(kSettingKeys.begin(), kSettingKeys.end(), [&sKey](const CSettingKey& key) {
                return boost::iequals(sKey, key.sName);
            });
        if (!bKnown) {
            asUnknown.push_back(sKey);
        }
    }
    return asUnknown;
}

std::string KnownSettingKeys() {
    std::string sKeys;
    for (const CSettingKey& key : kSettingKeys) {
        sKeys += (sKeys.empty() ? "" : ", ") + std::string(key.sName);
    }
    return sKeys;
}

void ReportSettingsFile(const CSettingsLocation& location) {
    const std::string sFile = location.FullFileName();
    if (!Exists(sFile)) {
        LogMessage(ELogLevel::Warning, "No settings file at " + sFile + "; the defaults apply");
        return;
    }
    if (!CanRead(sFile)) {
        LogMessage(ELogLevel::Warning, "The settings file " + sFile + " is not readable by user `" +
                                           EffectiveUserName() + "`; the defaults apply");
        return;
    }
    LogMessage(ELogLevel::Info, "Settings read from " + sFile);
    WarnUnknownSettingKeys(location);
}

void WarnUnknownSettingKeys(const CSettingsLocation& location) {
    const std::string sFile = location.FullFileName();
    for (const auto& sKey : UnknownSettingKeys(sFile)) {
        LogMessage(ELogLevel::Warning,
                   (boost::format("Unknown key `%1%` in section [%2%] of %3% is ignored; the keys "
                                  "are %4%") %
                    sKey % CSettings::kSection % sFile % KnownSettingKeys())
                       .str());
    }
}

void ReportMissingShell(const std::string& sPath) {
    if (!CanRun(sPath)) {
        LogMessage(ELogLevel::Warning, MissingShellAdvice(sPath));
    }
}

std::string MissingShellAdvice(const std::string& sPath) {
    return "the sqlite3 shell `" + sPath +
           "` does not exist or is not executable; every import fails until PathSqliteCmd in the "
           "settings file names it";
}
