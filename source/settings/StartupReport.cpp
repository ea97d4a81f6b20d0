/*
 * Checks the settings file and the sqlite3 shell and puts what it finds into words for the log,
 * for --check and for refusing to start. SettingsFileRefusal judges the kind of file without
 * reading it. SettingsFileFindings tells which file applies and adds what UnknownKeyFindings says,
 * and SettingsProblem joins those warnings with the ones from reading the values into one text.
 * Nothing is kept between calls, so two calls can differ when the file changes between them.
 */
#include "settings/StartupReport.h"

#include "platform/FileAccess.h"
#include "platform/FileKind.h"
#include "platform/IniFile.h"
#include "settings/SettingKeys.h"
#include "settings/Settings.h"
#include "settings/SettingsLocation.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>

#include <algorithm>

namespace {

// The keys the server knows, separated by commas.
std::string KnownSettingKeys() {
    std::string sKeys;
    for (const CSettingKey& key : kSettingKeys) {
        sKeys += (sKeys.empty() ? "" : ", ") + std::string(key.sName);
    }
    return sKeys;
}

// Letter case does not count: a key written `pathsqlitecmd` matches a setting named PathSqliteCmd
// and gives no warning.
bool IsKnownKey(const std::string& sKey) {
    return std::any_of(kSettingKeys.begin(), kSettingKeys.end(),
                       [&sKey](const CSettingKey& key) { return boost::iequals(sKey, key.sName); });
}

} // namespace

std::optional<std::string> SettingsFileRefusal(const CSettingsLocation& location,
                                               bool bNamedOnCommandLine) {
    const std::string sFile = location.FullFileName();
    // The true follows symbolic links, so a link is judged by what it points to.
    const auto eKind = FileKindAt(sFile, true);
    if (!eKind) {
        return bNamedOnCommandLine ? std::optional("no settings file at '" + sFile + "'")
                                   : std::nullopt;
    }
    if (*eKind != EFileKind::Regular) {
        return "the settings file '" + sFile + "' is " + FileKindName(*eKind) +
               ", not a regular file; the server reads its settings only from a regular file";
    }
    return std::nullopt;
}

std::vector<CSettingsFinding> SettingsFileFindings(const CSettingsLocation& location) {
    const std::string sFile = location.FullFileName();
    // Existence is tested before readability, since a missing file cannot be read either and would
    // get the wrong message.
    if (!Exists(sFile)) {
        return {{ELogLevel::Warning, "no settings file at " + sFile + "; the defaults apply"}};
    }
    if (!CanRead(sFile)) {
        return {{ELogLevel::Warning, "the settings file " + sFile + " is not readable by user `" +
                                         EffectiveUserName() + "`; the defaults apply"}};
    }
    std::vector<CSettingsFinding> aFinding{{ELogLevel::Info, "settings read from " + sFile}};
    for (auto& finding : UnknownKeyFindings(location)) {
        aFinding.push_back(std::move(finding));
    }
    return aFinding;
}

std::vector<CSettingsFinding> UnknownKeyFindings(const CSettingsLocation& location) {
    const std::string sFile = location.FullFileName();
    std::vector<CSettingsFinding> aFinding;
    const auto asKey = CIniFile(sFile).ReadKeys(CSettings::kSection);
    // Without a list of keys there is nothing to compare, and that by itself gives no warning.
    if (!asKey) {
        return aFinding;
    }
    for (const auto& sKey : *asKey) {
        if (!IsKnownKey(sKey)) {
            aFinding.push_back(
                {ELogLevel::Warning,
                 (boost::format("unknown key `%1%` in section [%2%] of %3% is ignored; the keys "
                                "are %4%") %
                  sKey % CSettings::kSection % sFile % KnownSettingKeys())
                     .str()});
        }
    }
    return aFinding;
}

std::optional<std::string> SettingsProblem(const CSettingsLocation& location) {
    // SettingsFileFindings warns about a missing file; leaving here keeps that warning from
    // counting as a problem.
    if (!Exists(location.FullFileName())) {
        return std::nullopt;
    }
    std::vector<std::string> asWarning;
    for (const CSettingsFinding& finding : SettingsFileFindings(location)) {
        // The Info line that names the file is left out, so a file without warnings ends in an
        // empty text and thus in no problem.
        if (finding.eLevel != ELogLevel::Info) {
            asWarning.push_back(finding.sText);
        }
    }
    // Read is called for the warnings it adds behind the findings; the settings object itself is
    // dropped at once.
    CSettings(location.FileName()).Read(asWarning);
    std::string sProblem;
    for (const auto& sWarning : asWarning) {
        sProblem += (sProblem.empty() ? "" : "; ") + sWarning;
    }
    return sProblem.empty() ? std::nullopt : std::optional(sProblem);
}

void LogSettingsFindings(const std::vector<CSettingsFinding>& aFinding) {
    for (const auto& finding : aFinding) {
        std::string sLine = finding.sText;
        // Works on a copy, so the finding keeps its lower case for --check. Only a to z are
        // raised, whatever the locale: 'n' (110) - 97 + 65 gives 'N' (78). Another first character
        // stays as it is.
        if (!sLine.empty() && sLine.front() >= 'a' && sLine.front() <= 'z') {
            sLine.front() = static_cast<char>(sLine.front() - 'a' + 'A');
        }
        LogMessage(finding.eLevel, sLine);
    }
}

std::optional<std::string> MissingShellAdvice(const std::string& sPath) {
    if (CanRun(sPath)) {
        return std::nullopt;
    }
    return "the sqlite3 shell `" + sPath +
           "` does not exist or is not executable; every import fails until PathSqliteCmd in "
           "the settings file names it";
}

void ReportMissingShell(const std::string& sPath) {
    if (const auto sAdvice = MissingShellAdvice(sPath)) {
        LogMessage(ELogLevel::Warning, *sAdvice);
    }
}
