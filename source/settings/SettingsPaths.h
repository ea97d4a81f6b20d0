#pragma once

#include <string>

// The settings of the settings file as text, as the Settings dialog shows and returns them: the
// three paths and the number of snapshots kept.
struct CSettingsPaths {
    std::string sPathDatabase;
    std::string sPathCsvDropFolder;
    std::string sPathSqliteCmd;
    std::string sSnapshotsKept;

    bool operator==(const CSettingsPaths&) const = default;
};
