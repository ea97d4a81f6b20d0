#pragma once

#include <string>

// The settings of the settings file as text, as the Settings dialog shows and returns them: the
// three paths, the number of snapshots kept and the metrics file (empty for none).
struct CSettingsPaths {
    std::string sPathDatabase;
    std::string sPathCsvDropFolder;
    std::string sPathSqliteCmd;
    std::string sSnapshotsKept;
    std::string sMetricsFile = {}; // none unless named

    bool operator==(const CSettingsPaths&) const = default;
};
