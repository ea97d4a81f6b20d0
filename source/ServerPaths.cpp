/*
 * Resolves each path of the settings against the settings location and then makes it full. Where
 * FullPath gives nothing, the resolved path stands, so a failure does not show in the result.
 */
#include "ServerPaths.h"

#include "FullPath.h"
#include "Settings.h"
#include "SettingsLocation.h"

CServerPaths ResolveServerPaths(const CSettingsLocation& location, const CSettingsPaths& paths) {
    const auto full = [&location](const std::string& sPath) {
        const std::string sResolved = location.Resolve(sPath);
        return FullPath(sResolved).value_or(sResolved);
    };
    return {location.FullFileName(), full(paths.sPathDatabase), full(paths.sPathCsvDropFolder),
            full(paths.sPathSqliteCmd)};
}

CServerPaths ReadServerPaths(const CSettingsLocation& location) {
    return ResolveServerPaths(location, CSettings(location.FileName()).Read());
}
