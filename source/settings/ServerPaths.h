#pragma once

#include <string>
#include <vector>

class CSettingsLocation;
struct CSettingsPaths;

// Where the server's files are: the settings file and the paths it gives, each resolved as the
// server resolves it and made absolute. The metrics file is empty when none is named.
struct CServerPaths {
    std::string sSettingsFile;
    std::string sDatabaseFolder;
    std::string sDropFolder;
    std::string sSqliteCmd;
    std::string sMetricsFile = {}; // none unless named
};

CServerPaths ResolveServerPaths(const CSettingsLocation& location, const CSettingsPaths& paths);

// Reads the settings file as a start-up does, logging what is wrong with a value.
CServerPaths ReadServerPaths(const CSettingsLocation& location);
// The same, but what is wrong with a value is appended to asWarning instead.
CServerPaths ReadServerPaths(const CSettingsLocation& location,
                             std::vector<std::string>& asWarning);
