#pragma once

#include <string>
#include <vector>

class CSettingsLocation;

// What an operator needs to know about the settings and the shell before anything fails: the
// lines the server logs at start-up and the facts --check reports.

// The keys of the server's section of the settings file that name no setting, as written; none
// when the file cannot be read.
std::vector<std::string> UnknownSettingKeys(const std::string& sFile);

// The keys the server knows, separated by commas.
std::string KnownSettingKeys();

// Logs which settings file was read (as an absolute path), or that there is none and the defaults
// apply; then one warning per key of the server's section that names no setting.
void ReportSettingsFile(const CSettingsLocation& location);

// The warnings about keys that name no setting, alone: when the file is read again.
void WarnUnknownSettingKeys(const CSettingsLocation& location);

// A warning when the shell the imports run does not exist or cannot be run. sPath as resolved.
void ReportMissingShell(const std::string& sPath);

// The plain line that says the shell does not exist or cannot be run, and what to do.
std::string MissingShellAdvice(const std::string& sPath);
