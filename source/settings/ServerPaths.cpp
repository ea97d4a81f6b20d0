/*
 * Turns the paths in the settings into full ones by way of the settings' location. Both readers
 * load the values through a short-lived CSettings and differ only in where its warnings go.
 */
#include "settings/ServerPaths.h"

#include "settings/Settings.h"
#include "settings/SettingsLocation.h"

CServerPaths ResolveServerPaths(const CSettingsLocation& location, const CSettingsPaths& paths) {
    // An empty metrics path skips ResolveFull, which would turn it into the base folder where one
    // is set.
    return {location.FullFileName(), location.ResolveFull(paths.sPathDatabase),
            location.ResolveFull(paths.sPathCsvDropFolder),
            location.ResolveFull(paths.sPathSqliteCmd),
            paths.sMetricsFile.empty() ? std::string() : location.ResolveFull(paths.sMetricsFile)};
}

CServerPaths ReadServerPaths(const CSettingsLocation& location) {
    return ResolveServerPaths(location, CSettings(location.FileName()).Read());
}

CServerPaths ReadServerPaths(const CSettingsLocation& location,
                             std::vector<std::string>& asWarning) {
    return ResolveServerPaths(location, CSettings(location.FileName()).Read(asWarning));
}
