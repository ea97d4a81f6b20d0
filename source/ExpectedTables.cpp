/*
 * Holds the tables and columns expected in the metadata and roll databases, with the helpers to
 * compare them with a real database. ColumnsOf reads what a table has, HasColumn looks a name up
 * in that result, and ColumnListNames splits a comma-separated list into bare names that can be
 * looked up the same way.
 */
#include "ExpectedTables.h"

#include "CsvMapping.h"
#include "sqlite/query.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

const std::array<CExpectedTable, 5> kMetadataTables = {{
    {"conflict", {"id", "name", "csv_name", "database_file"}},
    {"holidays", {"id", "name", "value"}},
    {"special_day", {"id", "name", "value", "time_begin", "time_end"}},
    {"config", {"standard_time_begin", "standard_time_end"}},
    {"csv_database_name",
     {"csv_file_name", "database_name", "table_name", "csv_col_names", "destination_col_names"}},
}};

// Kept apart from the metadata tables because config occurs in both kinds of database with
// different columns.
const std::array<CExpectedTable, 5> kRollTables = {{
    {"nominalroll", {"id", "service_id", "last_name", "first_name", "second_name", "third_name"}},
    {"wall", {"nominalroll_id", "display_index", "poppy_id", "poppy_date"}},
    {"schedule", {"display_date", "time_begin", "time_end", "start_display_index"}},
    {"config", {"names_per_day_increment", "name_time_delta_millisecond"}},
    {"version", {"table_name", "change_id"}},
}};

// The name as an SQL string literal.
std::string Literal(const std::string& sText) {
    // A quote inside is doubled, so O'Neil becomes 'O''Neil' and cannot end the literal early.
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

bool HasColumn(const std::vector<std::string>& asColumn, const std::string& sName) {
    // SQLite matches column names without regard to ASCII case, so both sides are lower-cased.
    const std::string sLower = LowerAscii(sName);
    return std::any_of(asColumn.begin(), asColumn.end(), [&sLower](const std::string& sColumn) {
        return LowerAscii(sColumn) == sLower;
    });
}

// Splits without judging: an empty list gives one empty name, and a malformed item is not
// reported.
std::vector<std::string> ColumnListNames(const std::string& sList) {
    std::vector<std::string> asName;
    std::string sName;
    bool bInQuotes = false;
    bool bQuoted = false;
    const auto finish = [&] {
        // Blanks are trimmed from bare names only; inside quotes they belong to the name.
        if (!bQuoted) {
            const auto iFirst = sName.find_first_not_of(' ');
            sName = iFirst == std::string::npos
                        ? std::string()
                        : sName.substr(iFirst, sName.find_last_not_of(' ') - iFirst + 1);
        }
        asName.push_back(std::exchange(sName, {}));
        bQuoted = false;
    };
    for (std::size_t i = 0; i < sList.size(); ++i) {
        const char c = sList[i];
        // Must come before the plain quote case: a doubled quote would otherwise close and reopen
        // the name, and reopening clears what was collected.
        if (c == '"' && bInQuotes && i + 1 < sList.size() && sList[i + 1] == '"') {
            sName += '"';
            ++i;
        } else if (c == '"') {
            if (!bInQuotes) {
                sName.clear(); // blanks before the opening quote
            }
            bInQuotes = !bInQuotes;
            bQuoted = true;
        } else if (c == ',' && !bInQuotes) {
            // Text after a closing quote matches no branch and is dropped up to the next comma.
            finish();
        } else if (bInQuotes || !bQuoted) {
            sName += c;
        }
    }
    finish();
    return asName;
}
