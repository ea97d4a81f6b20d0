#include "database/NominalRollIds.h"

#include "sqlite/query.h"

#include <boost/format.hpp>

namespace {

// The first row whose id is not an integer or stood on an earlier row already, with its id quoted
// as SQL shows it, line breaks escaped and cut to a length a log line can hold.
constexpr const char* kFirstWrong =
    "SELECT row, replace(replace(substr(quote(id), 1, 100), char(13), '\\r'), char(10), '\\n') "
    "FROM (SELECT row_number() OVER (ORDER BY rowid) AS row, id, typeof(id) AS type, "
    "row_number() OVER (PARTITION BY id ORDER BY rowid) AS seen FROM main.%1%) "
    "WHERE type <> 'integer' OR seen > 1 ORDER BY row LIMIT 1";

} // namespace

std::string WrongIdsOf(sqlite::connection& conn, const std::string& sTableName,
                       std::int64_t iWrong) {
    sqlite::query q_first(conn, (boost::format(kFirstWrong) % sTableName).str());
    const sqlite::row pRow = q_first.step();
    return (boost::format("%1% rows of %2% have an id that is not a unique integer; the first is "
                          "row %3% of the file, id %4%") %
            iWrong % sTableName % pRow.column_int64(0) % pRow.column<std::string>(1))
        .str();
}
