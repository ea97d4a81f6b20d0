/*
 * Counts names, wall rows and poppies, asking HasTable before a table is queried so that a missing
 * one leaves its count empty instead of raising an SQL error.
 */
#include "database/RollCounts.h"

#include "database/ExpectedTables.h"
#include "sqlite/query.h"

#include <boost/format.hpp>

namespace {

std::int64_t Count(sqlite::connection& conn, const char* sSelect) {
    sqlite::query q_count(conn, sSelect);
    // A count(*) gives one row even for an empty table, so the first row is read without a test.
    return q_count.begin()->column_int64(0);
}

} // namespace

std::string CRollCounts::Describe() const {
    return (boost::format("names: %1%, wall: %2%, poppies: %3%") % Text(iNames) % Text(iWall) %
            Text(iPoppies))
        .str();
}

std::string CRollCounts::Text(const std::optional<std::int64_t>& iCount) {
    return iCount ? std::to_string(*iCount) : std::string("no table");
}

CRollCounts ReadRollCounts(sqlite::connection& conn) {
    CRollCounts counts;
    if (HasTable(conn, "nominalroll")) {
        counts.iNames = Count(conn, "SELECT count(*) FROM nominalroll");
    }
    if (HasTable(conn, "wall")) {
        counts.iWall = Count(conn, "SELECT count(*) FROM wall");
        // The same condition as kHasPoppySql in RollChanges.h; the two must agree for the figures
        // to match.
        counts.iPoppies =
            Count(conn, "SELECT count(*) FROM wall WHERE poppy_id IS NOT NULL AND poppy_id <> 0");
    }
    return counts;
}
