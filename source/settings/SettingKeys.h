#pragma once

#include "settings/SettingsPaths.h"

#include <array>
#include <optional>
#include <string>

// How the Settings dialog lets the operator fill in a setting: a path, with a "..." button that
// picks a folder, a file, or a file to be written (which need not exist yet), or a count, a whole
// number from 0 to the setting's maximum.
enum class ESettingPicker { Folder, File, NewFile, Count };

// One setting of the settings file, wherever the server names it: its key and default in the
// file (a setting whose default is empty may be left empty), the getter and setter its messages
// name, its label and picker in the Settings dialog, where CSettingsPaths keeps its value, and for
// a count its largest value.
struct CSettingKey {
    const char* sName;
    const char* sDefault;
    const char* sGetter;
    const char* sSetter;
    const char* sLabel;
    ESettingPicker picker;
    const char* sPickerTitle;
    std::string CSettingsPaths::*pValue;
    int iMaximum;
};

// Every setting, in the order of the Settings dialog.
inline const std::array<CSettingKey, 5> kSettingKeys = {{
    {"PathDatabase", "../database", "GetPathDatabase", "SetPathDatabase", "Meta Database Path",
     ESettingPicker::Folder, "Meta Database Path", &CSettingsPaths::sPathDatabase, 0},
    {"PathCsvDropFolder", "../csv_drop_folder", "GetPathCsvDropFolder", "SetPathCsvDropFolder",
     "Csv Drop Folder Path", ESettingPicker::Folder, "Csv Drop Folder Path",
     &CSettingsPaths::sPathCsvDropFolder, 0},
    {"PathSqliteCmd", "/usr/bin/sqlite3", "GetPathSqliteCmd", "SetPathSqliteCmd", "Sqlite cmd path",
     ESettingPicker::File, "Select input data file.", &CSettingsPaths::sPathSqliteCmd, 0},
    // More than a hundred copies of every roll is a slip of the keyboard, not a plan.
    {"SnapshotsKept", "5", "GetSnapshotsKept", "SetSnapshotsKept",
     "Snapshots kept per roll database (0: none)", ESettingPicker::Count, "",
     &CSettingsPaths::sSnapshotsKept, 100},
    // Off unless named: the metrics are for a node exporter that not every machine runs.
    {"MetricsFile", "", "GetMetricsFile", "SetMetricsFile", "Prometheus metrics file (empty: none)",
     ESettingPicker::NewFile, "Prometheus metrics file", &CSettingsPaths::sMetricsFile, 0},
}};

// The value of a count setting: a whole number written in decimal digits, at most the key's
// maximum. Nothing for any other text.
std::optional<int> CountValue(const CSettingKey& key, const std::string& sText);
