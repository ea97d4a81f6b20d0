#include "database/StagedRows.h"

#include "database/DatabaseNames.h"
#include "database/ImportScript.h"
#include "sqlite/command.h"
#include "sqlite/connection.h"
#include "sqlite/query.h"

#include <boost/format.hpp>

#include <sqlite3.h>

namespace {

// The mapped columns of the file, each quoted as a name, so that none can be read as a keyword
// (CURRENT_DATE) or anything but a column of the staged table.
std::string QuotedColumns(const std::string& sCsvColNames) {
    std::string sQuoted;
    for (const auto& sName : ColumnListNames(sCsvColNames).value_or(std::vector<std::string>{})) {
        sQuoted += (sQuoted.empty() ? "" : ", ") + QuotedName(sName);
    }
    return sQuoted;
}

// The statement that copies the staged file's columns sCsvColNames from the table sSource into the
// columns sDestinationColNames of the table sTarget, in the order of the file; both names may be
// qualified with their database.
std::string CopyStagedRowsSql(const std::string& sTarget, const std::string& sSource,
                              const std::string& sCsvColNames,
                              const std::string& sDestinationColNames) {
    return (boost::format("INSERT INTO %1% (%2%) SELECT %3% FROM %4%") % sTarget %
            sDestinationColNames % QuotedColumns(sCsvColNames) % sSource)
        .str();
}

} // namespace

CStagedRows::CStagedRows(sqlite::connection& conn, const std::string& sStagingPath) : m_conn(conn) {
    sqlite::command attach(m_conn, (boost::format("ATTACH ?1 AS %1%") % kSchema).str());
    attach.bind_text(1, sStagingPath);
    attach.execute();
    // A write transaction takes in every attached database, and a commit over two databases that
    // are synced goes through a super-journal, with syncs of its own; the staged rows are only
    // read, from a scratch file.
    m_conn.exec((boost::format("PRAGMA %1%.synchronous = OFF") % kSchema).str());
}

CStagedRows::~CStagedRows() {
    // Closing the connection detaches it as well; its answer is not needed.
    sqlite3_exec(m_conn.handle(), (boost::format("DETACH %1%") % kSchema).str().c_str(), nullptr,
                 nullptr, nullptr);
}

CStagedRows::SReplaced CStagedRows::ReplaceTable(const std::string& sTableName,
                                                 const std::string& sCsvColNames,
                                                 const std::string& sDestinationColNames) {
    const std::string sStaged = StagedTableName(sTableName);
    SReplaced replaced;
    // Imports of older servers staged the rows in the roll database itself.
    m_conn.exec("DROP TABLE IF EXISTS main." + sStaged);
    m_conn.exec("DELETE FROM main." + sTableName);
    replaced.iRowsBefore = m_conn.changes();
    m_conn.exec(CopyStagedRowsSql("main." + sTableName, std::string(kSchema) + "." + sStaged,
                                  sCsvColNames, sDestinationColNames));
    replaced.iRows = m_conn.changes();
    return replaced;
}
