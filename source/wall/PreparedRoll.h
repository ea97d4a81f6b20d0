#pragma once

#include "database/RollChanges.h"
#include "database/RollFingerprintFile.h"
#include "database/StagedRows.h"
#include "sqlite/connection.h"
#include "wall/WallPoppies.h"

#include <boost/noncopyable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CStagingFile;

// The roll database as it is to be after an import of its nominal roll, made ready in a copy of
// the file while the roll database stays open to display clients, so that it is locked only while
// the copy's pages are put in its place. The copy is the roll database's own file, copied byte for
// byte in one short read, so that every other table, the schema and the settings of the file go
// over as they were; in it the roll is replaced by the staged rows and the wall rebuilt. Poppies
// placed meanwhile are carried over into the copy before it is put in place, and should anybody
// have changed anything else, nothing is put in place and the caller imports within a transaction
// of its own.
//
// Used in this order: construct, ReadCopy, CopyStagedRows, OrderWall, then SwapIn, one call at a
// time, each on any thread. The copy's file must outlive the object.
class CPreparedRoll : boost::noncopyable {
public:
    // Gives the roll database at sDatabasePath user version 1 and copies it into the empty file
    // next. Throws sqlite_error, and CTempFileError when the copy cannot be written.
    CPreparedRoll(const std::string& sDatabasePath, int iBusyTimeoutMilliseconds,
                  const CStagingFile& next);
    ~CPreparedRoll();

    // Reads from the copy whether the rebuild covers its roll and wall, the poppies and the roll
    // as it stands, and the digest that tells later whether anybody changed more than poppies.
    // The roll database is not read. Throws sqlite_error.
    void ReadCopy();
    // Makes ReadCopy, running on another thread, fail with SQLITE_INTERRUPT soon. Never throws.
    void InterruptReading();

    // False for a roll or wall that only the rebuild within a write transaction covers (see
    // CWallOrder), and for a roll database in WAL mode; nothing is to be prepared for them.
    bool IsCovered() const { return m_bCovered; }

    // Replaces the roll sTableName of the copy with the staged file's columns sCsvColNames of the
    // staging database at sStagingPath, as the columns sDestinationColNames, in the order of the
    // file. Throws sqlite_error.
    void CopyStagedRows(const std::string& sStagingPath, const std::string& sTableName,
                        const std::string& sCsvColNames, const std::string& sDestinationColNames);

    struct SOrdered {
        CRollChanges changes;
        std::string sWrongIds; // the line that refuses a roll with wrong ids; empty otherwise
    };
    // Counts what the new roll changes against the roll as read and, when its ids are unique
    // integers, rebuilds the copy's wall with the poppies as read and raises its change counter.
    // The count and the sort read the copy side by side, each in stretches on connections of
    // their own, as many as the machine has processors (up to four each). Throws sqlite_error.
    SOrdered OrderWall(const std::string& sTableName);

    // Puts the copy in place of the roll database on conn, which must not be in a transaction:
    // under the write lock, gives the people on the new roll the poppies placed, changed or taken
    // away since the roll database was copied (and counts the poppies dropped again), then copies
    // the pages over in one step that display clients see as one commit. Returns the rows the
    // roll held and holds, or nothing, having changed nothing, when another program changed more
    // than poppies since the copy. Throws sqlite_error.
    std::optional<CStagedRows::SReplaced> SwapIn(sqlite::connection& conn, CRollChanges& changes);

private:
    // Within a read on the roll database, under the caller's write lock: false when somebody
    // changed more than the wall; otherwise the poppies changed since are written to the copy.
    bool CarryOverPoppies(CRollChanges& changes);

    sqlite::connection m_live; // the roll database, for the reads and checks of the import
    std::optional<sqlite::connection> m_next; // the copy
    bool m_bCovered = false;
    std::int64_t m_iDataVersion = 0;
    std::optional<std::uint64_t> m_iOthersDigest; // all but the wall, as copied
    std::optional<CRollFingerprintFile> m_rollBefore;
    std::optional<CWallPoppies> m_poppiesBefore;
    std::unique_ptr<CWallPoppies> m_pPoppiesInCopy; // once poppies were carried over
    CStagedRows::SReplaced m_replaced;
    std::vector<std::int64_t> m_aiNewIds; // the people of the new roll, in id order
};
