#pragma once

#include "SettingsPaths.h"

#include <array>
#include <string>

// How the Settings dialog's "..." button beside a setting picks its value.
enum class ESettingPicker { Folder, File };

// One setting of the settings file, wherever the server names it: its key and default in the
// file, the getter and setter its messages name, its label and picker in the Settings dialog, and
// where CSettingsPaths keeps its value.
struct CSettingKey {
    const char* sName;
    const char* sDefault;
    const char* sGetter;
    const char* sSetter;
    const char* sLabel;
    ESettingPicker picker;
    const char* sPickerTitle;
    std::string CSettingsPaths::*pValue;
};

// Every setting, in the order of the Settings dialog.
inline const std::array<CSettingKey, 3> kSettingKeys = {{
    {"PathDatabase", "../database", "GetPathDatabase", "SetPathDatabase", "Meta Database Path",
     ESettingPicker::Folder, "Meta Database Path", &CSettingsPaths::sPathDatabase},
    {"PathCsvDropFolder", "../csv_drop_folder", "GetPathCsvDropFolder", "SetPathCsvDropFolder",
     "Csv Drop Folder Path", ESettingPicker::Folder, "Csv Drop Folder Path",
     &CSettingsPaths::sPathCsvDropFolder},
    {"PathSqliteCmd", "/usr/bin/sqlite3", "GetPathSqliteCmd", "SetPathSqliteCmd",
     "Sqlite cmd path", ESettingPicker::File, "Select input data file.",
     &CSettingsPaths::sPathSqliteCmd},
}};
