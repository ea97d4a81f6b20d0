/*
 * Tests one mapping row against the database folder in steps that build on each other: the row
 * itself, where its path leads, the file, the table, and last the columns. The first step that
 * fails decides the outcome and its wording, and a row that passes them all gets the default
 * result, Sound. An exception while the database is read becomes Unreadable rather than Fails,
 * since it says nothing about the row.
 */
#include "operators/MappingRowCheck.h"

#include "database/DatabaseNames.h"
#include "database/DatabaseRecords.h"
#include "database/ExpectedTables.h"
#include "intake/CsvMapping.h"
#include "platform/FileAccess.h"
#include "sqlite/connection.h"

#include <boost/format.hpp>

namespace {

using EOutcome = CMappingRowCheck::EOutcome;

// For messages only; the result is not meant for SQL.
std::string Quoted(const std::string& sName) {
    return "`" + sName + "`";
}

} // namespace

CMappingRowCheck CheckMappingRow(const CDatabaseCsvDatabaseName& row,
                                 const std::string& sDatabaseFolder, int iBusyTimeoutMilliseconds) {
    if (const auto sRefusal = CCsvMapping::Refusal(row)) {
        return {EOutcome::Refused, *sRefusal, {}};
    }
    const std::string sPath = sDatabaseFolder + "/" + row.database_name;
    // This comes before the test for existence, so a path that leads outside is reported as such
    // whether or not a file is there.
    if (const auto sOutside = LeadsOutOfFolder(sDatabaseFolder, sPath)) {
        return {EOutcome::Fails,
                *sOutside + ", and the server imports only into databases inside it",
                "make " + Quoted(row.database_name) +
                    " a file of the database folder, or "
                    "correct database_name"};
    }
    if (!Exists(sPath)) {
        return {EOutcome::Fails,
                Quoted(row.database_name) + " does not exist in " + sDatabaseFolder,
                "create it, or correct database_name"};
    }
    std::vector<std::string> asColumn;
    try {
        // The connection lives only in this block, so the database is closed again before the
        // columns are compared.
        sqlite::connection roll(sPath, sqlite::open_mode::read_only_leaving_no_file);
        roll.busy_timeout(iBusyTimeoutMilliseconds);
        asColumn = ColumnsOf(roll, row.table_name);
    } catch (const std::exception& e) {
        return {EOutcome::Unreadable, sPath + " cannot be read: " + e.what(), {}};
    }
    // A table has at least one column, so an empty list is taken to mean that there is no such
    // table.
    if (asColumn.empty()) {
        return {EOutcome::Fails,
                Quoted(row.database_name) + " has no table " + Quoted(row.table_name),
                "correct table_name, or create the table"};
    }
    std::vector<std::string> asMissing;
    // Refusal took only rows whose lists are column names.
    const auto asDestination = ColumnListNames(row.destination_col_names).value();
    // Gathers every missing column before answering, so one check names them all: with a and b
    // missing, the message ends in "has no columns `a`, `b`".
    for (const auto& sColumn : asDestination) {
        if (!HasColumn(asColumn, sColumn)) {
            asMissing.push_back(Quoted(sColumn));
        }
    }
    if (asMissing.empty()) {
        return {};
    }
    std::string sMissing;
    for (const auto& sColumn : asMissing) {
        sMissing += (sMissing.empty() ? "" : ", ") + sColumn;
    }
    return {EOutcome::Fails,
            (boost::format("table %1% of %2% has no column%3% %4%") % Quoted(row.table_name) %
             Quoted(row.database_name) % (asMissing.size() == 1 ? "" : "s") % sMissing)
                .str(),
            "correct destination_col_names"};
}
