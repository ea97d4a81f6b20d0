#pragma once

#include <string>

struct CServerStatus;

// The status as one JSON object:
//   {"settings": {"file", "database", "drop_folder", "sqlite"},
//    "conflicts": [{"name", "database", "names", "wall", "poppies",
//                   "today": {"date", "start_display_index", "time_begin", "time_end"} or null,
//                   "change_ids": {"wall", "schedule"}}],
//    "drop_folder": {"waiting": [{"file", "state", "reason"}]}}
// A value that could not be read is null. Text that is not UTF-8 has its stray bytes replaced by
// U+FFFD. Ends with a line feed.
std::string StatusJson(const CServerStatus& status);

// The same as tables for a reader.
std::string StatusTable(const CServerStatus& status);
