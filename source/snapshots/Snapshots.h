#pragma once

#include "database/RollChanges.h"
#include "snapshots/SnapshotList.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class CSnapshotFolder;
class CSnapshotMarks;
class CSnapshots;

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

// The snapshot that holds a roll database as it stands: taken just now, or an older one of a
// database that has not changed since. bTold: the log said which, which it does for each snapshot
// taken and the first time one was not.
struct CSnapshotOf {
    std::string sName;
    bool bTaken = false;
    bool bTold = false;
};

// A snapshot begun by CSnapshots::Start: its copy goes on on a thread of its own, which logs
// nothing, holding the database as it stood when the snapshot began whatever is written to it
// meanwhile. Finish, on the thread that began it, waits for the copy and does the rest. Dropped
// unfinished, it stops the copy and leaves no part of it behind.
class CSnapshotUnderWay {
public:
    CSnapshotUnderWay(CSnapshotUnderWay&&) noexcept;
    CSnapshotUnderWay& operator=(CSnapshotUnderWay&&) noexcept;
    ~CSnapshotUnderWay();

    // Waits for the copy, then gives the snapshot its name, logs it and lets the rotation go.
    // What Take returns, once; throws CSnapshotError as Take does.
    std::optional<CSnapshotOf> Finish();

private:
    friend class CSnapshots;
    struct SCopy;

    explicit CSnapshotUnderWay(std::optional<CSnapshotOf> done);
    explicit CSnapshotUnderWay(std::unique_ptr<SCopy> pCopy);

    std::optional<CSnapshotOf> m_done;
    std::unique_ptr<SCopy> m_pCopy;
};

// Consistent copies of the roll databases of one database folder, so that an import that emptied
// a roll, and took the wall's poppies with it, can be undone. A snapshot is taken with SQLite's
// online backup, so display clients go on reading meanwhile; it is written under a name of its own
// and renamed once complete. A database that has not changed since its newest snapshot is not
// copied again. Only the newest few of each database are kept, and besides them the ones held
// back as the way back from an import that dropped poppies or most of the names (see
// CSnapshotMarks). Restoring one copies it over the live database in one step. See
// CSnapshotFolder for where they lie.
//
// Holds the folder's path and the settings, nothing open. Used by one thread at a time.
class CSnapshots {
public:
    using Clock = std::chrono::system_clock;

    // Keeps iKept snapshots of each database, none with 0. The busy time-out is how long a copy
    // waits for another connection's lock. sConfigFile is the settings file named with --config,
    // for the restore command the log gives; empty when none was.
    CSnapshots(std::string sDatabaseFolder, int iKept, int iBusyTimeoutMilliseconds,
               std::string sConfigFile = {});

    bool IsOn() const { return m_iKept > 0; }

    // Takes a snapshot of the database file, a name inside the database folder, as of the time
    // now, logs its path and what it holds, and removes the ones the rotation lets go. When the
    // database has not changed since its newest snapshot, takes none, and says so the first time
    // for that snapshot. Nothing when snapshots are off or the database does not exist yet.
    // Throws CSnapshotError, leaving no part of a snapshot behind.
    std::optional<CSnapshotOf> Take(const std::string& sDatabaseFile, Clock::time_point now) const;
    // The same, its copy going on while the caller goes on: what can be told at once (the
    // database has not changed, or does not exist yet) is logged here, the rest once the snapshot
    // is finished. Throws CSnapshotError when the copy cannot begin.
    CSnapshotUnderWay Start(const std::string& sDatabaseFile, Clock::time_point now) const;

    // An import into the database succeeded; snapshotBefore, the snapshot that holds the database
    // as it was before, is held back from the rotation when bHold. Nothing when snapshots are
    // off. Throws CSnapshotError when that cannot be kept.
    void ImportSucceeded(const std::string& sDatabaseFile,
                         const std::optional<std::string>& snapshotBefore, bool bHold) const;

    // The command an operator runs to put the snapshot back, as one line for a shell.
    std::string RestoreCommandLine(const std::string& sDatabaseFile,
                                   const std::string& sSnapshot) const;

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
    friend class CSnapshotUnderWay;
    class CCopy;

    // Both throw CSnapshotError for a name that leads out of the database folder, also by a
    // symbolic link.
    std::string DatabasePath(const std::string& sDatabaseFile) const;
    CSnapshotFolder FolderOf(const std::string& sDatabaseFile) const;
    // Keeps the marks, then removes the snapshots beyond the newest nKept that they do not hold
    // back. Marks the same as pOnFile, what their file holds, are not written again. Throws
    // CSnapshotError.
    void Thin(const CSnapshotFolder& folder, CSnapshotMarks& marks, std::size_t nKept,
              const CSnapshotMarks* pOnFile = nullptr) const;

    // Takes a snapshot and logs it, whether or not snapshots are on; its name, or nothing when the
    // database does not exist. Throws CSnapshotError.
    std::optional<std::string> Copy(const std::string& sDatabaseFile, Clock::time_point now) const;
    // The two halves of Copy: the copy begun (nothing when the database does not exist, which is
    // logged), and once it is complete, the snapshot named and logged. Throw CSnapshotError.
    std::unique_ptr<CCopy> BeginCopy(const std::string& sDatabaseFile, Clock::time_point now) const;
    static std::string EndCopy(CCopy& copy);
    // Throws CSnapshotError unless the snapshot is a regular file that holds a roll database.
    void CheckRestorable(const CSnapshotFolder& folder, const std::string& sDatabaseFile,
                         const std::string& sSnapshot) const;

    const std::string m_sDatabaseFolder;
    const int m_iKept;
    const int m_iBusyTimeoutMilliseconds;
    const std::string m_sConfigFile;
};

// The snapshots of one intake pass: each database's before its first import of the pass, and no
// more. A database whose snapshot failed is tried again before its next import.
class CPassSnapshots {
public:
    // Without snapshots (null), BeforeImport takes none.
    CPassSnapshots(const CSnapshots* pSnapshots, CSnapshots::Clock::time_point now);

    // Begins the snapshot the import needs; its copy goes on while the file is read, and holds
    // the database as it stands now. Throws CSnapshotError when it cannot begin.
    void BeforeImport(const std::string& sDatabaseFile);
    // Waits for the snapshot BeforeImport began, if any, and ends it, before anything of the
    // import is committed. Throws CSnapshotError when it could not be taken.
    void Finish(const std::string& sDatabaseFile);
    // Stops the snapshot BeforeImport began, if any, leaving nothing of it.
    void Drop(const std::string& sDatabaseFile);
    // The log told of the database's snapshot in this pass (see CSnapshotOf): news, also on the
    // retry of a failure that was told before.
    bool Told(const std::string& sDatabaseFile) const;

    // The import of the file into the database succeeded, with these changes to its nominal roll
    // (none for another table). When it dropped poppies or more than half the names, warns with
    // the snapshot that holds the database as it was before the pass and the command that puts it
    // back, and holds that snapshot back from the rotation.
    void AfterImport(const std::string& sDatabaseFile, const std::string& sCsvFilePath,
                     const std::optional<CRollChanges>& changes);

private:
    struct SBefore {
        std::optional<std::string> snapshot; // the one that holds the database as it was
        bool bTold = false;
        std::optional<CSnapshotUnderWay> underWay; // until finished
    };

    const CSnapshots* m_pSnapshots;
    CSnapshots::Clock::time_point m_now;
    std::map<std::string, SBefore> m_mapBefore;
};
