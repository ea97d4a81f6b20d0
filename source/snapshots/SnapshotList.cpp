#include "snapshots/SnapshotList.h"

#include "sqlite/connection.h"
#include "sqlite/query.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/format.hpp>

#include <set>

std::string CRollCounts::Describe() const {
    return (boost::format("names: %1%, wall: %2%, poppies: %3%") % iNames % iWall % iPoppies).str();
}

std::string CSnapshotEntry::TakenText() const {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(taken);
    const boost::posix_time::ptime time =
        boost::posix_time::from_time_t(std::chrono::system_clock::to_time_t(seconds));
    std::string sText = boost::posix_time::to_iso_extended_string(time);
    sText[sText.find('T')] = ' ';
    return sText + " UTC";
}

CRollCounts ReadRollCounts(sqlite::connection& conn) {
    std::set<std::string> setTable;
    {
        sqlite::query q_tables(conn, "SELECT lower(name) FROM sqlite_schema WHERE type = 'table'");
        for (const sqlite::row pRow : q_tables) {
            setTable.insert(pRow.column<std::string>(0));
        }
    }
    auto count = [&conn](const char* sSelect) {
        sqlite::query q_count(conn, sSelect);
        return q_count.begin()->column_int64(0);
    };
    CRollCounts counts;
    if (setTable.contains("nominalroll")) {
        counts.iNames = count("SELECT count(*) FROM nominalroll");
    }
    if (setTable.contains("wall")) {
        counts.iWall = count("SELECT count(*) FROM wall");
        counts.iPoppies = count("SELECT count(*) FROM wall WHERE poppy_id IS NOT NULL AND "
                                "poppy_id <> 0");
    }
    return counts;
}
