#pragma once

#include <boost/date_time/gregorian/gregorian_types.hpp>

#include <string>

struct CServerStatus;

// The status as one JSON object:
//   {"settings": {"file", "database", "drop_folder", "sqlite", "metrics"},
//    "server": {"pid", "version", "since", "settings_file", "last_pass",
//               "last_import": {"file", "database", "rows", "time"} or null,
//               "imports": {"ok", "failed", "refused", "withdrawn"}} or null when none serves,
//    "conflicts": [{"name", "database", "names", "wall", "poppies",
//                   "today": {"date", "start_display_index", "time_begin", "time_end"} or null,
//                   "no_display": why the wall shows nothing on the day, or null,
//                   "opening_names": [{"display_index", "name"}],
//                   "change_ids": {"wall", "schedule"}}],
//    "drop_folder": {"waiting": [{"file", "state", "reason"}]},
//    "problems": [{"kind", "path", "message", "since", "tries"}]}
// A value that could not be read is null. Text that is not UTF-8 has its stray bytes replaced by
// U+FFFD. Ends with a line feed.
std::string StatusJson(const CServerStatus& status);

// The same as tables for a reader, with each wall's first names; the day is called today when it
// is dToday.
std::string StatusTable(const CServerStatus& status, const boost::gregorian::date& dToday);
