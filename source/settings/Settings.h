#pragma once

#include "platform/IniFile.h"
#include "settings/SettingsPaths.h"

#include <boost/noncopyable.hpp>

#include <optional>
#include <string>
#include <system_error>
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

    // Every setting at once, from one read of the file, each as its getter gives it, logging what
    // the getters log.
    CSettingsPaths Read() const;
    // The same, but what the getters would log as warnings is appended to asWarning instead.
    CSettingsPaths Read(std::vector<std::string>& asWarning) const;
    // As Read(), unless the file is there but cannot be read now (no permission, not a file, the
    // descriptors used up): nullopt then, and the reason in error. A missing file gives the
    // defaults, as Read does.
    std::optional<CSettingsPaths> ReadIfReadable(std::error_code& error) const;
    // Writes each setting whose value in after differs from the one in before. Every failure is
    // logged as it happens.
    CSettingsWrite WriteChanged(const CSettingsPaths& before, const CSettingsPaths& after) const;

private:
    // Every setting in the file's text (the defaults without one).
    CSettingsPaths ValuesIn(const std::optional<std::string>& sText,
                            std::vector<std::string>& asWarning) const;
    // The value the file holds for the key (nullopt: none), with its default put in and cut to
    // length as the getter gives it, and what is wrong with it in asWarning.
    std::string Value(const CSettingKey& key, const std::optional<std::string>& sStored,
                      std::vector<std::string>& asWarning) const;
    int Count(const CSettingKey& key, const std::optional<std::string>& sStored,
              std::vector<std::string>& asWarning) const;
    // The same, logging what is wrong.
    std::string Get(const CSettingKey& key) const;
    int GetCount(const CSettingKey& key) const;
    CWriteResult Set(const CSettingKey& key, const std::string& sValue) const;

    const std::string m_sFileName;
    const CIniFile m_iniFile;
};
