/*
 * Holds the tables and columns expected of the two kinds of database, and asks an open database
 * what it really has. The schema questions rest on ColumnsOf: HasTable tests its result for
 * emptiness, and HasColumn searches a list already fetched, so one read of the schema can serve
 * several column checks.
 */
#include "database/ExpectedTables.h"

#include "database/DatabaseNames.h"
#include "sqlite/query.h"

#include <algorithm>
#include <array>

namespace {

const std::array<CExpectedTable, 5> kMetadataTables = {{
    {"conflict", {"id", "name", "csv_name", "database_file"}},
    {"holidays", {"id", "name", "value"}},
    {"special_day", {"id", "name", "value", "time_begin", "time_end"}},
    {"config", {"standard_time_begin", "standard_time_end"}},
    {"csv_database_name",
     {"csv_file_name", "database_name", "table_name", "csv_col_names", "destination_col_names"}},
}};

const std::array<CExpectedTable, 5> kRollTables = {{
    {"nominalroll", {"id", "service_id", "last_name", "first_name", "second_name", "third_name"}},
    {"wall", {"nominalroll_id", "display_index", "poppy_id", "poppy_date"}},
    {"schedule", {"display_date", "time_begin", "time_end", "start_display_index"}},
    {"config", {"names_per_day_increment", "name_time_delta_millisecond"}},
    {"version", {"table_name", "change_id"}},
}};

// The name as an SQL string literal.
std::string Literal(const std::string& sText) {
    // Doubling each quote keeps it inside the literal: o'brien becomes 'o''brien'.
    std::string sLiteral = "'";
    for (const char c : sText) {
        sLiteral += c;
        if (c == '\'') {
            sLiteral += '\'';
        }
    }
    return sLiteral + "'";
}

} // namespace

// The span points into a constant that lives as long as the program, so a caller may keep it.
std::span<const CExpectedTable> MetadataTables() {
    return kMetadataTables;
}

std::span<const CExpectedTable> RollTables() {
    return kRollTables;
}

std::vector<std::string> ColumnsOf(sqlite::connection& conn, const std::string& sTable) {
    std::vector<std::string> asColumn;
    sqlite::query q_select(conn, "select name from pragma_table_info(" + Literal(sTable) + ")");
    for (const sqlite::row pRow : q_select) {
        asColumn.push_back(pRow.column<std::string>(0));
    }
    return asColumn;
}

bool HasTable(sqlite::connection& conn, const std::string& sTable) {
    return !ColumnsOf(conn, sTable).empty();
}

bool HasColumn(const std::vector<std::string>& asColumn, const std::string& sName) {
    const std::string sLower = LowerAscii(sName);
    return std::any_of(asColumn.begin(), asColumn.end(), [&sLower](const std::string& sColumn) {
        return LowerAscii(sColumn) == sLower;
    });
}
