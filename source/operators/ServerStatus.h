#pragma once

#include "database/DatabaseIdentity.h"
#include "operators/ServerState.h"
#include "settings/ServerPaths.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The schedule's row for the day asked about.
struct CDayOfShow {
    boost::gregorian::date dDate;
    std::int64_t iStartDisplayIndex = 0;
    std::string sTimeBegin; // HH:MM:SS
    std::string sTimeEnd;
};

// A name as the wall shows it, at its position.
struct CWallName {
    std::int64_t iDisplayIndex = 0;
    std::string sName; // last name, then initials: "Smith, J. A."
};

// What one conflict holds and shows. A value that could not be read is empty.
struct CConflictStatus {
    std::string sName;
    std::string sDatabaseFile;
    std::optional<std::int64_t> iNames;   // rows of the nominal roll
    std::optional<std::int64_t> iWall;    // rows of the wall
    std::optional<std::int64_t> iPoppies; // wall rows whose poppy_id is neither NULL nor 0
    std::optional<CDayOfShow> today;      // empty also when the schedule has no row for the day
    // Why the wall shows nothing on the day, when the schedule has no row for it: "no display
    // (holiday)", "beyond the schedule" or "no display (no row in the schedule)".
    std::string sNoDisplay;
    std::optional<std::int64_t> iWallChangeId;
    std::optional<std::int64_t> iScheduleChangeId;
    // The first names the wall shows on the day, from the day's start on, round the end of the
    // wall to its beginning; fewer when the day shows fewer.
    std::vector<CWallName> aOpeningNames;
};

// Why a file lies in the drop folder, as far as can be told from outside the server.
enum class EWaitingState {
    Unmapped,     // no usable row of the mapping names it
    BeingWritten, // a process holds it open for writing, or it changed within the last second
    Failed,       // mapped and complete, but its import cannot succeed, for a reason given
    Unreadable,   // mapped, but the server's user may not read it
    Waiting,      // mapped and complete: a server imports it at its next look
};

// "unmapped", "being written", "failed", "unreadable", "waiting".
const char* StateName(EWaitingState eState);

struct CWaitingFile {
    std::string sFile; // the name in the drop folder
    EWaitingState eState = EWaitingState::Waiting;
    std::string sReason;
};

struct CServerStatus {
    CServerPaths paths;
    // The day the conflicts were asked about.
    boost::gregorian::date dToday;
    std::vector<CConflictStatus> aConflict;
    // By name.
    std::vector<CWaitingFile> aWaiting;
    // What could not be read, one sentence each.
    std::vector<std::string> asUnreadable;
    // The same for the databases: the database's path and the first sentence about it.
    std::vector<std::pair<std::string, std::string>> aUnreadableDatabase;
    // The server that serves the database folder, as its state file tells; empty when none does.
    std::optional<CServerState> server;
    // The problems open now: the server's, or when none serves the folder, those found from
    // outside as things are now.
    std::vector<CProblem> aProblem;
};

// The number of opening names the status reads.
constexpr int kOpeningNames = 5;

// What the last read found for each roll database, with the identity of the database file and of
// its write-ahead log before that read. A later read takes a conflict from here while its files
// stayed as they were and the day is the same: a window that shows the status every few seconds
// then neither scans a large roll again nor holds it against a display client's write for nothing.
class CConflictStatusCache {
public:
    // What was read for the database file on the day, while its files are as they were then.
    std::optional<CConflictStatus> Find(const std::string& sDatabasePath,
                                        const boost::gregorian::date& dToday) const;
    // Keeps what was read; identity is the database's identity as taken before the read.
    void Keep(const std::string& sDatabasePath, const boost::gregorian::date& dToday,
              const CDatabaseIdentity& identity, const CConflictStatus& status);

private:
    struct SKept {
        boost::gregorian::date dToday;
        CDatabaseIdentity identity;
        CConflictStatus status;
    };
    std::map<std::string, SKept> m_mapKept; // by database path
};

// Reads what each conflict of metadata.sl3 holds and shows on dToday, and the files waiting in the
// drop folder with their state at the time now. Only reads: every database is opened read-only,
// nothing is created, locked (beyond SQLite's read locks) or written, also not the user version.
// What a running server keeps in memory alone, such as an import that failed for a passing cause
// (a busy database), cannot be seen; the reasons say so. Never throws but for lack of memory.
// With a cache, a conflict whose roll database did not change since the cache's last read is
// taken from it, and what is read of a conflict without a failure is kept there.
CServerStatus ReadServerStatus(const CServerPaths& paths, const boost::gregorian::date& dToday,
                               std::chrono::system_clock::time_point now,
                               int iBusyTimeoutMilliseconds,
                               CConflictStatusCache* pCache = nullptr);

// The same without the files of the drop folder: the conflicts and what could not be read of them.
CServerStatus ReadConflictStatus(const CServerPaths& paths, const boost::gregorian::date& dToday,
                                 int iBusyTimeoutMilliseconds, CConflictStatusCache* pCache);
