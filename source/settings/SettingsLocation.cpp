/*
 * Pairs the settings file's name with the base folder that relative paths start from. Without a
 * base folder Resolve leaves a path as it is, and where FullPath gives nothing the unexpanded path
 * is used.
 */
#include "settings/SettingsLocation.h"

#include "platform/FullPath.h"

#include <filesystem>
#include <utility>

CSettingsLocation::CSettingsLocation(std::string sFileName, std::string sBaseFolder)
    : m_sFileName(std::move(sFileName)), m_sBaseFolder(std::move(sBaseFolder)) {}

CSettingsLocation CSettingsLocation::InWorkingDirectory(const std::string& sFileName) {
    return {sFileName, {}};
}

CSettingsLocation CSettingsLocation::ConfigFile(const std::string& sPath) {
    const std::string sFullPath = FullPath(sPath).value_or(sPath);
    // Taken from the full path, as a bare "a.ini" has an empty parent, which Resolve treats as no
    // base folder.
    return {sFullPath, std::filesystem::path(sFullPath).parent_path().string()};
}

std::string CSettingsLocation::FullFileName() const {
    return FullPath(m_sFileName).value_or(m_sFileName);
}

std::string CSettingsLocation::Resolve(const std::string& sPath) const {
    if (m_sBaseFolder.empty() || sPath.starts_with('/')) {
        return sPath;
    }
    // With base "/srv/app", "../database" gives "/srv/app/../database".
    return sPath.empty() ? m_sBaseFolder : m_sBaseFolder + "/" + sPath;
}

std::string CSettingsLocation::ResolveFull(const std::string& sPath) const {
    const std::string sResolved = Resolve(sPath);
    return FullPath(sResolved).value_or(sResolved);
}
