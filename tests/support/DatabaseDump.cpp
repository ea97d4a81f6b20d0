/*
 * Turns an SQLite file into sorted text that can be compared with another dump. DumpDatabase takes
 * the table names from sqlite_schema and has DumpTable read the rows of each.
 */
#include "DatabaseDump.h"

#include "SqlFixture.h"

#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/replace.hpp>

#include <algorithm>

namespace {

// Doubles inner quotes, so a"b becomes "a""b" and stays one identifier.
std::string QuotedName(const std::string& sName) {
    return "\"" + boost::replace_all_copy(sName, "\"", "\"\"") + "\"";
}

} // namespace

std::vector<std::string> DumpTable(const std::string& sPath, const std::string& sTable) {
    // Columns id and name give quote("id") || '|' || quote("name"), so a row reads 1|'x'. Without
    // quote() a single NULL would make the whole concatenation NULL.
    std::vector<std::string> asQuoted;
    for (const auto& sColumn :
         SelectTexts(sPath, "select name from pragma_table_info('" +
                                boost::replace_all_copy(sTable, "'", "''") + "')")) {
        asQuoted.push_back("quote(" + QuotedName(sColumn) + ")");
    }
    auto asRow = SelectTexts(sPath, "select " + boost::join(asQuoted, " || '|' || ") + " from " +
                                        QuotedName(sTable));
    std::sort(asRow.begin(), asRow.end());
    return asRow;
}

CDatabaseDump DumpDatabase(const std::string& sPath) {
    CDatabaseDump dump;
    dump["sqlite_schema"] = SelectTexts(
        sPath, "select type || '|' || name || '|' || quote(sql) from sqlite_schema order by name");
    // Leaves out SQLite's own tables, such as sqlite_sequence.
    for (const auto& sTable : SelectTexts(sPath, "select name from sqlite_schema where type = "
                                                 "'table' and name not like 'sqlite%'")) {
        dump[sTable] = DumpTable(sPath, sTable);
    }
    return dump;
}
