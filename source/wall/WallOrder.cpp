#include "wall/WallOrder.h"

#include "sqlite/command.h"
#include "sqlite/connection.h"
#include "sqlite/query.h"
#include "sqlite/transaction.h"
#include "wall/RollOrder.h"
#include "wall/WallPoppies.h"
#include "wall/WallRowWriter.h"
#include "wall/WallSortKeys.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>

#include <algorithm>
#include <iterator>
#include <string>

namespace {

// A wall that may be emptied and refilled instead of replaced row by row, with the same result:
// just the four columns, none of them generated or NOT NULL, nominalroll_id its rowid, no other
// unique index and no trigger; and a UTF-8 database, whose text SQLite compares as stored.
constexpr const char* kIsPlainWall = R"(SELECT
    (SELECT encoding FROM pragma_encoding) = 'UTF-8'
    AND (SELECT count(*) FROM pragma_table_xinfo('wall')) = 4
    AND (SELECT count(*) FROM pragma_table_xinfo('wall')
         WHERE hidden = 0 AND "notnull" = 0
           AND (lower(name) = 'nominalroll_id' AND pk = 1 AND upper(type) = 'INTEGER'
                OR lower(name) IN ('display_index', 'poppy_id', 'poppy_date') AND pk = 0)) = 4
    AND NOT EXISTS (SELECT 1 FROM pragma_index_list('wall') WHERE "unique")
    AND NOT EXISTS (SELECT 1 FROM sqlite_schema
                    WHERE type = 'trigger' AND tbl_name = 'wall' COLLATE NOCASE))";

// The rebuild in plain SQL over a sorted copy of the roll's ids, for everything else: ids that are
// not integers (a NULL id deletes nobody, as NOT IN never holds, and gets a fresh rowid), unusual
// walls and collations. Each staging row's rowid is its place, and its INTEGER column gives the
// wall an id such as '0042' as the number 42; the poppy look-ups reach the staging row's id
// because wall has no id of its own, and see the wall as it was before the insert.
std::string RebuildThroughStagingSql() {
    return (boost::format(
                "CREATE TEMP TABLE temproll (id INTEGER);\n"
                "INSERT INTO temproll (id) SELECT id FROM nominalroll ORDER BY %1%;\n"
                "DELETE FROM wall WHERE nominalroll_id NOT IN (SELECT id FROM nominalroll);\n"
                "INSERT OR REPLACE INTO wall\n"
                "    (nominalroll_id, display_index, poppy_id, poppy_date)\n"
                "    SELECT id, rowid, (SELECT poppy_id FROM wall WHERE nominalroll_id = id),\n"
                "        (SELECT poppy_date FROM wall WHERE nominalroll_id = id)\n"
                "    FROM temproll;\n"
                "DROP TABLE temproll;") %
            WallOrderBySql())
        .str();
}

} // namespace

CWallOrder::CWallOrder(sqlite::connection& conn) : m_conn(conn) {}

EWallRebuildPath CWallOrder::Rebuild() {
    sqlite::transaction guard(m_conn);
    const EWallRebuildPath ePath = RebuildInTransaction();
    guard.commit();
    return ePath;
}

EWallRebuildPath CWallOrder::RebuildInTransaction() {
    DropLeftovers();
    EWallRebuildPath ePath = EWallRebuildPath::InMemory;
    if (!RebuildInMemory()) {
        m_conn.exec(RebuildThroughStagingSql());
        ePath = EWallRebuildPath::Sql;
    }
    CountChange();
    return ePath;
}

void CWallOrder::DropLeftovers() {
    m_conn.exec("DROP TABLE IF EXISTS main.temproll");
}

void CWallOrder::CountChange() {
    m_conn.exec("UPDATE version SET change_id = change_id + 1 WHERE table_name = 'wall'");
}

bool CWallOrder::CoversInMemory() {
    return IsPlainWall() && ComparesDeclaredKeysInBinary();
}

bool CWallOrder::RebuildInMemory() {
    if (!CoversInMemory()) {
        return false;
    }
    const auto numbers = NumberRollInWallOrder(m_conn);
    if (!numbers) {
        return false;
    }
    CWallPoppies poppies(m_conn);
    // SQLite empties a whole table in one cheap step; the rows then come in key order, so each
    // one is appended to the table's last page.
    m_conn.exec("DELETE FROM wall");
    CWallRowWriter writer(m_conn, poppies);
    for (std::size_t i = 0; i < numbers->aiNominalRollId.size(); ++i) {
        writer.Add(numbers->aiNominalRollId[i], numbers->aiDisplayIndex[i]);
    }
    writer.Finish();
    return true;
}

bool CWallOrder::IsPlainWall() {
    sqlite::query q_select(m_conn, kIsPlainWall);
    return q_select.begin()->column<int>(0) == 1;
}

// The keys that follow their column's own collation are compared in binary in memory.
bool CWallOrder::ComparesDeclaredKeysInBinary() {
    return std::all_of(std::begin(kWallSortKeys), std::end(kWallSortKeys),
                       [this](const SWallSortKey& key) {
                           if (key.eCollation != EKeyCollation::Declared) {
                               return true;
                           }
                           const auto sCollation =
                               m_conn.column_collation("nominalroll", std::string(key.sColumn));
                           return sCollation && boost::iequals(*sCollation, "BINARY");
                       });
}
