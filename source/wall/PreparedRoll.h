#pragma once

#include "database/RollChanges.h"
#include "database/StagedRows.h"
#include "sqlite/connection.h"
#include "wall/WallPoppies.h"

#include <boost/noncopyable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A new nominal roll and its wall made ready in the staging database while the roll database
// stays open to display clients, so that its write lock is held only while the ready rows are
// swapped in. The copies are made from the roll database's own CREATE statements, so that the
// new rows get the same conversions and rowids as an import straight into the roll would give
// them, and SQLite copies them over as they are. Poppies placed while the rows are made ready are
// carried over in the swap.
//
// Used in this order on a connection whose main database is the roll database and to which the
// staging database is attached as CStagedRows::kSchema: construct, CopyStagedRows, OrderWall,
// then SwapIn within the caller's write transaction. The connection must outlive the object, and
// the object the staging database's connections.
class CPreparedRoll : boost::noncopyable {
public:
    // Reads the poppies on the wall and both tables' CREATE statements, then the roll as it
    // stands. Throws sqlite_error.
    explicit CPreparedRoll(sqlite::connection& conn);

    // False for a roll or wall that only the rebuild within the write transaction covers (see
    // CWallOrder); nothing is to be prepared for them.
    bool IsCovered() const { return m_bCovered; }

    // Makes the copies of both tables in the staging database at sStagingPath and fills the roll's
    // with the staged file's columns sCsvColNames of the nominal roll sTableName, as the columns
    // sDestinationColNames, in the order of the file. Throws sqlite_error.
    void CopyStagedRows(const std::string& sStagingPath, const std::string& sTableName,
                        const std::string& sCsvColNames, const std::string& sDestinationColNames);

    struct SOrdered {
        CRollChanges changes;
        std::string sWrongIds; // the line that refuses a roll with wrong ids; empty otherwise
    };
    // Counts what the new roll changes against the roll as read and, when its ids are unique
    // integers, writes the wall's copy in wall order with the poppies as read. Throws
    // sqlite_error.
    SOrdered OrderWall(const std::string& sTableName);

    // Within the caller's write transaction: replaces the roll and the wall of the roll database
    // by the copies, gives the people on the new roll the poppies placed, changed or taken away
    // since they were read (and counts the poppies dropped again), and raises the wall's change
    // counter. Returns the rows the roll held and holds, or nothing, having written nothing, when
    // the roll changed since it was read. Throws sqlite_error.
    std::optional<CStagedRows::SReplaced> SwapIn(CRollChanges& changes);

private:
    // Whether the tables are covered, their CREATE statements and the poppies, in one read.
    void ReadWall();
    bool CarryOverPoppies(CRollChanges& changes);

    sqlite::connection& m_conn;
    bool m_bCovered = false;
    std::int64_t m_iDataVersion = 0;
    std::string m_sRollTable; // as the roll database names it
    std::string m_sStagedTable;
    std::vector<std::string> m_asTableSql;
    std::vector<std::string> m_asIndexSql;
    std::optional<CRollFingerprint> m_rollBefore;
    std::uint64_t m_iRollDigest = 0;
    std::optional<std::uint64_t> m_iRollPages; // the roll's stored pages, read with the roll
    std::optional<CWallPoppies> m_poppiesBefore;
    std::optional<sqlite::connection> m_staging;
    std::vector<std::int64_t> m_aiNewIds; // the people of the new roll, in id order
    std::vector<std::int64_t> m_aiPoppiesToSet;
    std::optional<CWallPoppies> m_poppiesNow;
};
