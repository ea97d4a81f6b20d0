#pragma once

#include <string>

// The three paths of the settings file, as the Settings dialog shows and returns them.
struct CSettingsPaths {
    std::string sPathDatabase;
    std::string sPathCsvDropFolder;
    std::string sPathSqliteCmd;

    bool operator==(const CSettingsPaths&) const = default;
};
