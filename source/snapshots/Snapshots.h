#pragma once

#include "snapshots/SnapshotList.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

class CSnapshotFolder;

// A snapshot could not be taken, listed or restored; what() says which database and why.
class CSnapshotError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How a restore went: what the database held before and holds now, its change counters, and the
// snapshot that keeps what it replaced.
struct CRestoredSnapshot {
    CRollCounts before;
    CRollCounts after;
    std::int64_t iWallChangeId = 0;
    std::int64_t iScheduleChangeId = 0;
    // None when there was no database to keep.
    std::optional<std::string> sKeptBefore;

    // The line that tells an operator what the restore of the database from the snapshot did.
    std::string Describe(const std::string& sDatabaseFile, const std::string& sSnapshot) const;
};

// Consistent copies of the roll databases of one database folder, so that an import that emptied
// a roll, and took the wall's poppies with it, can be undone. A snapshot is taken with SQLite's
// online backup, so display clients go on reading meanwhile; it is written under a name of its own
// and renamed once complete. Only the newest few of each database are kept. Restoring one copies
// it over the live database in one step. See CSnapshotFolder for where they lie.
//
// Holds the folder's path and the settings, nothing open. Used by one thread at a time.
class CSnapshots {
public:
    using Clock = std::chrono::system_clock;

    // Keeps iKept snapshots of each database, none with 0. The busy time-out is how long a copy
    // waits for another connection's lock.
    CSnapshots(std::string sDatabaseFolder, int iKept, int iBusyTimeoutMilliseconds);

    bool IsOn() const { return m_iKept > 0; }

    // Takes a snapshot of the database file, a name inside the database folder, as of the time
    // now, logs its path and what it holds, and removes the ones beyond the number kept. Does
    // nothing when snapshots are off or the database does not exist yet. Throws CSnapshotError,
    // leaving no part of a snapshot behind.
    void Take(const std::string& sDatabaseFile, Clock::time_point now) const;

    // The snapshots of the database, oldest first, with what each holds.
    std::vector<CSnapshotEntry> List(const std::string& sDatabaseFile) const;

    // What the live database holds. Throws CSnapshotError.
    CRollCounts Current(const std::string& sDatabaseFile) const;

    // Copies the snapshot, a name List gives, over the database in one step, and raises the
    // 'wall' and 'schedule' change counters above both where they stood and where the snapshot
    // has them, so that display clients read everything again. First takes a snapshot of the
    // database as of the time now, so that the restore itself can be undone; it counts among the
    // snapshots kept (at least this one is kept, also when snapshots are off). Only a regular file
    // of the database's snapshot folder that holds the tables of a roll database is restored.
    // Throws CSnapshotError, with the database as it was, for a name outside the database folder
    // or of no such snapshot, and when a copy fails.
    CRestoredSnapshot Restore(const std::string& sDatabaseFile, const std::string& sSnapshot,
                              Clock::time_point now) const;

private:
    // Both throw CSnapshotError for a name that leads out of the database folder, also by a
    // symbolic link.
    std::string DatabasePath(const std::string& sDatabaseFile) const;
    CSnapshotFolder FolderOf(const std::string& sDatabaseFile) const;

    // Takes a snapshot and logs it, whether or not snapshots are on; its name, or nothing when the
    // database does not exist. Throws CSnapshotError.
    std::optional<std::string> Copy(const std::string& sDatabaseFile, Clock::time_point now) const;
    // Throws CSnapshotError unless the snapshot is a regular file that holds a roll database.
    void CheckRestorable(const CSnapshotFolder& folder, const std::string& sDatabaseFile,
                         const std::string& sSnapshot) const;

    const std::string m_sDatabaseFolder;
    const int m_iKept;
    const int m_iBusyTimeoutMilliseconds;
};

// The snapshots of one intake pass: each database's before its first import of the pass, and no
// more. A database whose snapshot failed is tried again before its next import.
class CPassSnapshots {
public:
    // Without snapshots (null), BeforeImport does nothing.
    CPassSnapshots(const CSnapshots* pSnapshots, CSnapshots::Clock::time_point now);

    // Throws CSnapshotError when the snapshot the import needs cannot be taken.
    void BeforeImport(const std::string& sDatabaseFile);

private:
    const CSnapshots* m_pSnapshots;
    CSnapshots::Clock::time_point m_now;
    std::set<std::string> m_setTaken;
};
