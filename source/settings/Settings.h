#pragma once

#include "platform/IniFile.h"
#include "settings/SettingsPaths.h"

#include <boost/noncopyable.hpp>

#include <string>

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

    // Every setting at once; a count as its getter gives it.
    CSettingsPaths Read() const;
    // Writes each setting whose value in after differs from the one in before. Every failure is
    // logged as it happens.
    CSettingsWrite WriteChanged(const CSettingsPaths& before, const CSettingsPaths& after) const;

private:
    std::string Get(const CSettingKey& key) const;
    int GetCount(const CSettingKey& key) const;
    CWriteResult Set(const CSettingKey& key, const std::string& sValue) const;

    const std::string m_sFileName;
    const CIniFile m_iniFile;
};
