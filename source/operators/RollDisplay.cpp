/*
 * Reads from a roll database the display days and the figures that CDisplayRule is built from.
 */
#include "operators/RollDisplay.h"

#include "database/DateTimeText.h"
#include "sqlite/connection.h"
#include "sqlite/query.h"

std::vector<CDisplayDay> ReadDisplayDays(sqlite::connection& roll) {
    sqlite::query q_select(
        roll, "select display_date, time_begin, time_end, start_display_index from schedule");
    std::vector<CDisplayDay> aDay;
    for (const sqlite::row pRow : q_select) {
        try {
            // The members are filled out of the select's order: the start index is column 3 but
            // stands second.
            aDay.push_back({StringToDate(pRow.column<std::string>(0)), pRow.column_int64(3),
                            StringToTime(pRow.column<std::string>(1)),
                            StringToTime(pRow.column<std::string>(2))});
        } catch (const std::exception&) {
            // A row the schedule maker cannot read either is no display day.
        }
    }
    return aDay;
}

CDisplayRule ReadDisplayRule(sqlite::connection& roll) {
    sqlite::query q_wall(roll, "select max(display_index) from wall");
    const sqlite::row pWall = q_wall.step();
    // max() gives one row even for an empty wall, so the 0 here covers only a step that yields no
    // row.
    const std::int64_t iWallSize = pWall ? pWall.column_int64(0) : 0;
    std::int64_t iNamesPerDayIncrement = 0;
    std::int64_t iNameTimeDeltaMilliseconds = 0;
    sqlite::query q_config(
        roll, "select names_per_day_increment, name_time_delta_millisecond from config");
    // Each row overwrites the one before; without any row both values stay 0 and go into the rule
    // as such.
    for (const sqlite::row pRow : q_config) {
        iNamesPerDayIncrement = pRow.column_int64(0);
        iNameTimeDeltaMilliseconds = pRow.column_int64(1);
    }
    return CDisplayRule(iWallSize, iNamesPerDayIncrement, iNameTimeDeltaMilliseconds);
}
