#pragma once

#include "schedule/DisplayRule.h"

#include <vector>

namespace sqlite {
class connection;
}

// What a roll database says about its display, read as a display client reads it. Each throws
// sqlite_error when a table cannot be read.

// The rows of the schedule that the schedule maker can read, in the order stored; a row it
// cannot read is left out.
std::vector<CDisplayDay> ReadDisplayDays(sqlite::connection& roll);

// The rule the days follow: the wall's size as the schedule maker takes it (the highest
// display_index), and the last row of config, as the schedule maker reads it.
CDisplayRule ReadDisplayRule(sqlite::connection& roll);
