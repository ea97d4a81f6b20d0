#pragma once

#include "log/LogMessage.h"

#include <optional>
#include <string>
#include <vector>

class CSettingsLocation;

// What an operator needs to know about the settings and the shell before anything fails: the
// lines the server logs at start-up and the findings --check prints.

// One thing found about the settings file. The text starts in lower case, as --check prints it
// after its level.
struct CSettingsFinding {
    ELogLevel eLevel;
    std::string sText;
};

// Why the server must not start on the settings file, as one line, or nothing. A file named on
// the command line must exist; either file, where it exists, must be a regular file (a symbolic
// link to one will do): a named pipe would hold the start up, a device never end a read, and a
// folder holds no settings.
std::optional<std::string> SettingsFileRefusal(const CSettingsLocation& location,
                                               bool bNamedOnCommandLine);

// Which settings file is read (as an absolute path), or that there is none, or none the server's
// user may read, and the defaults apply; then a warning for each key of the server's section that
// names no setting.
std::vector<CSettingsFinding> SettingsFileFindings(const CSettingsLocation& location);

// The warnings about keys that name no setting, alone: when the file is read again.
std::vector<CSettingsFinding> UnknownKeyFindings(const CSettingsLocation& location);

// What is wrong with the settings file, as one text, when something is: the warnings of the
// settings file's findings and of its values. Nothing when all is well, and when there is no
// file and the defaults apply, as the server was meant to run.
std::optional<std::string> SettingsProblem(const CSettingsLocation& location);

// Logs each finding as one line at its level, starting with a capital as the log's lines do.
void LogSettingsFindings(const std::vector<CSettingsFinding>& aFinding);

// What to do when the shell the imports run does not exist or cannot be run; nothing when it can.
// sPath as resolved.
std::optional<std::string> MissingShellAdvice(const std::string& sPath);

// Logs that advice as a warning, when there is some.
void ReportMissingShell(const std::string& sPath);
