#include "wall/PreparedRoll.h"

#include "database/Database.h"
#include "database/NominalRollIds.h"
#include "database/RollStretches.h"
#include "database/StagingFile.h"
#include "database/StoredFile.h"
#include "database/StoredPages.h"
#include "platform/SideBySide.h"
#include "platform/TempFile.h"
#include "sqlite/backup.h"
#include "sqlite/command.h"
#include "sqlite/query.h"
#include "sqlite/read_transaction.h"
#include "sqlite/transaction.h"
#include "wall/RollOrder.h"
#include "wall/WallOrder.h"
#include "wall/WallRowWriter.h"

#include <algorithm>

namespace {

// A roll whose rows a copy of the file holds exactly as the roll itself would after an import: a
// plain table whose rowids an import numbers from 1, no column computed from others and no trigger
// that would do more than the import shows.
constexpr const char* kIsPlainRoll = R"(SELECT
    (SELECT count(*) FROM main.sqlite_schema
     WHERE type = 'table' AND lower(name) = 'nominalroll'
       AND sql LIKE 'CREATE TABLE%' AND sql NOT LIKE '%AUTOINCREMENT%') = 1
    AND NOT EXISTS (SELECT 1 FROM pragma_table_xinfo('nominalroll', 'main') WHERE hidden <> 0)
    AND NOT EXISTS (SELECT 1 FROM main.sqlite_schema
                    WHERE type = 'trigger' AND lower(tbl_name) IN ('nominalroll', 'wall')))";

// How often the write lock is taken again when somebody wrote in the moment between the checks
// under it and the copy's own lock; then the import goes the way of a transaction of its own.
constexpr int kSwapTries = 3;

// The copy's roll is read for its sort, and for its changes, on up to this many connections side
// by side each.
constexpr unsigned kMostRollReaders = 4;

} // namespace

CPreparedRoll::CPreparedRoll(const std::string& sDatabasePath, int iBusyTimeoutMilliseconds,
                             const CStagingFile& next)
    : m_live(sDatabasePath, sqlite::open_mode::read_write) {
    m_live.busy_timeout(iBusyTimeoutMilliseconds);
    // Written before the copy, so that the import itself changes nothing after it.
    SetUserVersion(m_live);
    {
        // One short read: display clients' writes wait for the copy of the file alone.
        const sqlite::read_transaction view(m_live);
        // Changes whenever another connection commits to the roll database.
        m_iDataVersion = m_live.main_pragma("data_version");
        try {
            if (!CopyStoredFile(m_live, next.Descriptor())) {
                return;
            }
        } catch (const std::system_error& e) {
            throw CTempFileError(ETempFileStep::Write, e.code(), "write " + next.Path());
        }
    }
    m_next.emplace(next.Path(), sqlite::open_mode::read_write);
    // A scratch file: a crash loses nothing that another import would not make again.
    m_next->exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF");
}

CPreparedRoll::~CPreparedRoll() = default;

void CPreparedRoll::InterruptReading() {
    if (m_next) {
        m_next->interrupt();
    }
}

void CPreparedRoll::ReadCopy() {
    if (!m_next) {
        return;
    }
    sqlite::connection& next = *m_next;
    {
        sqlite::query q_plain(next, kIsPlainRoll);
        m_bCovered = q_plain.step().column<int>(0) == 1 && CWallOrder(next).CoversInMemory();
    }
    if (!m_bCovered) {
        return;
    }
    m_poppiesBefore.emplace(next);
    // Kept out of memory, where the wall's sort will need the room beside its count.
    m_rollBefore.emplace(CRollFingerprint(next));
    m_iOthersDigest = StoredPagesDigestBesides(next, "wall");
    // The pages read may have been allocated on a thread of their own, where their memory would
    // stay apart from what the writes to the copy take later.
    next.release_memory();
}

void CPreparedRoll::CopyStagedRows(const std::string& sStagingPath, const std::string& sTableName,
                                   const std::string& sCsvColNames,
                                   const std::string& sDestinationColNames) {
    sqlite::connection& next = *m_next;
    CStagedRows staged(next, sStagingPath);
    next.exec("BEGIN");
    m_replaced = staged.ReplaceTable(sTableName, sCsvColNames, sDestinationColNames);
    CWallOrder wall(next);
    // What an interrupted rebuild of an older server left in the roll database.
    wall.DropLeftovers();
    // SQLite empties a whole table in one cheap step; the rebuilt wall is written in key order.
    next.exec("DELETE FROM main.wall");
    next.exec("COMMIT");
}

CPreparedRoll::SOrdered CPreparedRoll::OrderWall(const std::string& sTableName) {
    sqlite::connection& next = *m_next;
    const unsigned nReaders = ReadersForProcessors(kMostRollReaders);
    const std::string sCopyPath = next.main_file_name();
    std::optional<SWallNumbers> numbers;
    std::optional<CRollChanges> counted;
    // The count keeps nothing in memory, so the two do not add up to more than the sort alone.
    RunSideBySide({[&] { numbers = NumberRollInWallOrder(next, nReaders); },
                   [&] { counted = m_rollBefore->CountChangesTo(sCopyPath, nReaders); }});
    SOrdered ordered;
    if (counted) {
        ordered.changes = *counted;
        if (numbers) {
            ordered.changes.iPoppiesDropped =
                CountMissing(m_poppiesBefore->Holders(), numbers->aiNominalRollId);
        }
    } else {
        // Ids out of order, or not integers: counted in memory, which tells the wrong ones.
        ordered.changes = m_rollBefore->Load().ChangesTo(next, m_poppiesBefore->Holders());
    }
    m_rollBefore.reset();
    if (ordered.changes.iWrongIds > 0) {
        ordered.sWrongIds = WrongIdsOf(next, sTableName, ordered.changes.iWrongIds);
        return ordered;
    }
    if (!numbers) {
        m_bCovered = false;
        return ordered;
    }
    next.exec("BEGIN");
    {
        // Its statement must be gone before the connection closes, or the close fails and the
        // connection stays open on the file.
        CWallRowWriter writer(next, *m_poppiesBefore);
        for (std::size_t i = 0; i < numbers->aiNominalRollId.size(); ++i) {
            writer.Add(numbers->aiNominalRollId[i], numbers->aiDisplayIndex[i]);
        }
        writer.Finish();
    }
    CWallOrder(next).CountChange();
    next.exec("COMMIT");
    m_aiNewIds = std::move(numbers->aiNominalRollId);
    return ordered;
}

std::optional<CStagedRows::SReplaced> CPreparedRoll::SwapIn(sqlite::connection& conn,
                                                            CRollChanges& changes) {
    // The copied pages spill to the file in fewer, larger steps, each of which syncs the journal.
    conn.exec("PRAGMA main.cache_size = -16384");
    for (int iTry = 0; iTry < kSwapTries; ++iTry) {
        std::optional<std::uint32_t> iChangeCounter;
        {
            // Nobody else writes from here until the write lock goes; readers go on, and so does
            // the read of the checks.
            const sqlite::transaction writers(conn);
            const sqlite::read_transaction view(m_live);
            if (m_live.main_pragma("data_version") != m_iDataVersion) {
                if (!CarryOverPoppies(changes)) {
                    return std::nullopt;
                }
                m_iDataVersion = m_live.main_pragma("data_version");
            }
            iChangeCounter = StoredChangeCounter(m_live);
        }
        if (!iChangeCounter) {
            return std::nullopt;
        }
        // The copy takes the write lock again, for readers as well, before it writes a page. It
        // cannot be taken while the connection holds one of its own, so somebody may have written
        // in the moment between: the file's change counter tells.
        sqlite::backup copy(conn, *m_next);
        copy.step(0);
        if (StoredChangeCounter(conn) == iChangeCounter) {
            copy.step();
            return m_replaced;
        }
    }
    return std::nullopt;
}

// Another program wrote to the roll database since it was copied: display clients place poppies,
// which the new wall must keep; anything else is left to an import within a transaction.
bool CPreparedRoll::CarryOverPoppies(CRollChanges& changes) {
    // The pages as stored tell without a read of their rows that nothing else changed.
    if (!m_iOthersDigest || StoredPagesDigestBesides(m_live, "wall") != m_iOthersDigest) {
        return false;
    }
    auto pPoppiesNow = std::make_unique<CWallPoppies>(m_live);
    const CWallPoppies& inCopy = m_pPoppiesInCopy ? *m_pPoppiesInCopy : *m_poppiesBefore;
    sqlite::command update(*m_next, "UPDATE main.wall SET poppy_id = ?1, poppy_date = ?2 "
                                    "WHERE nominalroll_id = ?3");
    for (const std::int64_t iNominalRollId : pPoppiesNow->ChangedSince(inCopy)) {
        if (std::binary_search(m_aiNewIds.begin(), m_aiNewIds.end(), iNominalRollId)) {
            pPoppiesNow->Bind(update, 1, iNominalRollId);
            update.bind(3, iNominalRollId);
            update.execute();
        }
    }
    changes.iPoppiesDropped = CountMissing(pPoppiesNow->Holders(), m_aiNewIds);
    m_pPoppiesInCopy = std::move(pPoppiesNow);
    return true;
}
