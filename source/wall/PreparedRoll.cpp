#include "wall/PreparedRoll.h"

#include "database/DatabaseNames.h"
#include "database/ImportScript.h"
#include "database/NominalRollIds.h"
#include "database/StoredPages.h"
#include "sqlite/command.h"
#include "sqlite/query.h"
#include "sqlite/read_transaction.h"
#include "wall/RollOrder.h"
#include "wall/WallOrder.h"
#include "wall/WallRowWriter.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>

namespace {

// A roll whose rows a copy made from its CREATE statement holds exactly as the roll itself would:
// a plain table whose rowids an import numbers from 1, no column computed from others and no
// trigger that would do more than the copy shows.
constexpr const char* kIsPlainRoll = R"(SELECT
    (SELECT count(*) FROM main.sqlite_schema
     WHERE type = 'table' AND lower(name) = 'nominalroll'
       AND sql LIKE 'CREATE TABLE%' AND sql NOT LIKE '%AUTOINCREMENT%') = 1
    AND NOT EXISTS (SELECT 1 FROM pragma_table_xinfo('nominalroll', 'main') WHERE hidden <> 0)
    AND NOT EXISTS (SELECT 1 FROM main.sqlite_schema
                    WHERE type = 'trigger' AND lower(tbl_name) IN ('nominalroll', 'wall')))";

// The tables first, so that the indexes find them; an index SQLite makes for a constraint has no
// statement and comes with its table's.
constexpr const char* kSelectSchema =
    "SELECT type, name, sql FROM main.sqlite_schema "
    "WHERE lower(tbl_name) IN ('nominalroll', 'wall') AND type IN ('table', 'index') "
    "AND sql IS NOT NULL ORDER BY type = 'index'";

} // namespace

CPreparedRoll::CPreparedRoll(sqlite::connection& conn) : m_conn(conn) {
    ReadWall();
    if (m_bCovered) {
        // A read of its own, so that a display client's write waits for each read alone. A roll
        // that changed after the wall was read is found out by SwapIn as any later change is.
        const sqlite::read_transaction view(m_conn);
        m_rollBefore.emplace(m_conn);
        m_iRollPages = StoredPagesDigest(m_conn, m_sRollTable);
    }
}

void CPreparedRoll::ReadWall() {
    const sqlite::read_transaction view(m_conn);
    {
        sqlite::query q_plain(m_conn, kIsPlainRoll);
        m_bCovered = q_plain.step().column<int>(0) == 1 && CWallOrder(m_conn).CoversInMemory();
    }
    if (!m_bCovered) {
        return;
    }
    sqlite::query q_schema(m_conn, kSelectSchema);
    for (const sqlite::row pRow : q_schema) {
        const auto sType = pRow.column<std::string>(0);
        const auto sName = pRow.column<std::string>(1);
        if (sType == "index") {
            m_asIndexSql.push_back(pRow.column<std::string>(2));
        } else {
            m_asTableSql.push_back(pRow.column<std::string>(2));
            if (boost::iequals(sName, "nominalroll")) {
                m_sRollTable = sName;
            }
        }
    }
    // Changes whenever another connection commits to the roll database.
    m_iDataVersion = m_conn.main_pragma("data_version");
    m_poppiesBefore.emplace(m_conn);
}

void CPreparedRoll::CopyStagedRows(const std::string& sStagingPath, const std::string& sTableName,
                                   const std::string& sCsvColNames,
                                   const std::string& sDestinationColNames) {
    m_sStagedTable = StagedTableName(sTableName);
    m_staging.emplace(sStagingPath, sqlite::open_mode::read_write);
    // A scratch file: a crash loses nothing that another import would not make again.
    m_staging->exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN");
    for (const std::string& sSql : m_asTableSql) {
        m_staging->exec(sSql);
    }
    m_staging->exec(CopyStagedRowsSql("main." + QuotedName(m_sRollTable), "main." + m_sStagedTable,
                                      sCsvColNames, sDestinationColNames));
    // An index is made faster over the rows than row by row.
    for (const std::string& sSql : m_asIndexSql) {
        m_staging->exec(sSql);
    }
}

CPreparedRoll::SOrdered CPreparedRoll::OrderWall(const std::string& sTableName) {
    SOrdered ordered{m_rollBefore->ChangesTo(*m_staging, m_poppiesBefore->Holders()), {}};
    // The roll as read is needed no more than its digest, and its memory goes before the sort's.
    m_iRollDigest = m_rollBefore->Digest();
    m_rollBefore.reset();
    if (ordered.changes.iWrongIds > 0) {
        ordered.sWrongIds = WrongIdsOf(*m_staging, sTableName, ordered.changes.iWrongIds);
        return ordered;
    }
    auto numbers = NumberRollInWallOrder(*m_staging);
    if (!numbers) {
        m_bCovered = false;
        return ordered;
    }
    {
        // Its statement must be gone before the connection closes, or the close fails and the
        // connection stays open on the staging file.
        CWallRowWriter writer(*m_staging, *m_poppiesBefore);
        for (std::size_t i = 0; i < numbers->aiNominalRollId.size(); ++i) {
            writer.Add(numbers->aiNominalRollId[i], numbers->aiDisplayIndex[i]);
        }
        writer.Finish();
    }
    m_staging->exec("COMMIT");
    m_staging.reset();
    m_aiNewIds = std::move(numbers->aiNominalRollId);
    return ordered;
}

std::optional<CStagedRows::SReplaced> CPreparedRoll::SwapIn(CRollChanges& changes) {
    // The changed pages spill to the file in fewer, larger steps: each spill syncs the journal,
    // and the first waits for the readers to go, while display clients wait for the lock.
    m_conn.exec("PRAGMA main.cache_size = -16384");
    if (m_conn.main_pragma("data_version") != m_iDataVersion && !CarryOverPoppies(changes)) {
        return std::nullopt;
    }
    const std::string sRoll = QuotedName(m_sRollTable);
    const std::string sStaged = std::string(CStagedRows::kSchema) + ".";
    CWallOrder wall(m_conn);
    // What interrupted imports of older servers left in the roll database.
    m_conn.exec("DROP TABLE IF EXISTS main." + m_sStagedTable);
    wall.DropLeftovers();
    CStagedRows::SReplaced replaced;
    m_conn.exec("DELETE FROM main." + sRoll);
    replaced.iRowsBefore = m_conn.changes();
    m_conn.exec("DELETE FROM main.wall");
    // Tables of the same make: SQLite copies the rows as they are stored.
    m_conn.exec("INSERT INTO main." + sRoll + " SELECT * FROM " + sStaged + sRoll);
    replaced.iRows = m_conn.changes();
    m_conn.exec("INSERT INTO main.wall SELECT * FROM " + sStaged + "wall");
    if (!m_aiPoppiesToSet.empty()) {
        sqlite::command update(m_conn, "UPDATE main.wall SET poppy_id = ?1, poppy_date = ?2 "
                                       "WHERE nominalroll_id = ?3");
        for (const std::int64_t iNominalRollId : m_aiPoppiesToSet) {
            m_poppiesNow->Bind(update, 1, iNominalRollId);
            update.bind(3, iNominalRollId);
            update.execute();
        }
    }
    wall.CountChange();
    return replaced;
}

// Another program wrote to the roll database since it was read: display clients place poppies,
// which the new wall must keep; anything else is left to the rebuild within the transaction.
bool CPreparedRoll::CarryOverPoppies(CRollChanges& changes) {
    // The roll's pages as stored tell without a read of its rows that it is unchanged; when they
    // cannot tell, or differ, its rows are read again.
    const bool bSamePages = m_iRollPages && StoredPagesDigest(m_conn, m_sRollTable) == m_iRollPages;
    if (!bSamePages && CRollFingerprint(m_conn).Digest() != m_iRollDigest) {
        return false;
    }
    m_poppiesNow.emplace(m_conn);
    for (const std::int64_t iNominalRollId : m_poppiesNow->ChangedSince(*m_poppiesBefore)) {
        if (std::binary_search(m_aiNewIds.begin(), m_aiNewIds.end(), iNominalRollId)) {
            m_aiPoppiesToSet.push_back(iNominalRollId);
        }
    }
    changes.iPoppiesDropped = CountMissing(m_poppiesNow->Holders(), m_aiNewIds);
    return true;
}
