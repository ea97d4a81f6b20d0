#pragma once

#include "platform/IniFile.h"
#include "settings/SettingsPaths.h"

#include <boost/noncopyable.hpp>

#include <string>
#include <vector>

struct CSettingKey;

// How a write of the settings ended: whether some value differed from the one before, and the
// reason of the first write that failed (a success when none did).
struct CSettingsWrite {
    bool bChanged = false;
    CWriteResult result;
};

// The settings of the server, kept in section "KorvelWallServer" of an ini file: three paths and
// the number of snapshots kept. Holds no values: every getter reads the file anew, every setter
// writes at once. Getters never create the file and never throw; failures are logged, and a count
// that is not a number in its range is its default, with a warning.
class CSettings : boost::noncopyable {
public:
    static constexpr const char* kSection = "KorvelWallServer";

    explicit CSettings(const std::string& sFileName);

    std::string GetPathDatabase() const;
    std::string GetPathCsvDropFolder() const;
    std::string GetPathSqliteCmd() const;
    int GetSnapshotsKept() const;

    void SetPathDatabase(const std::string& sPath) const;
    void SetPathCsvDropFolder(const std::string& sPath) const;
    void SetPathSqliteCmd(const std::string& sPath) const;
    void SetSnapshotsKept(int iKept) const;

    // Every setting at once, each as its getter gives it, logging what the getters log.
    CSettingsPaths Read() const;
    // The same, but what the getters would log as warnings is appended to asWarning instead.
    CSettingsPaths Read(std::vector<std::string>& asWarning) const;
    // Writes each setting whose value in after differs from the one in before. Every failure is
    // logged as it happens.
    CSettingsWrite WriteChanged(const CSettingsPaths& before, const CSettingsPaths& after) const;

private:
    // The value, and what is wrong with it in asWarning.
    std::string Value(const CSettingKey& key, std::vector<std::string>& asWarning) const;
    int Count(const CSettingKey& key, std::vector<std::string>& asWarning) const;
    // The same, logging what is wrong.
    std::string Get(const CSettingKey& key) const;
    int GetCount(const CSettingKey& key) const;
    CWriteResult Set(const CSettingKey& key, const std::string& sValue) const;

    const std::string m_sFileName;
    const CIniFile m_iniFile;
};
