#pragma once

#include "database/Database.h"
#include "intake/ClaimFolder.h"
#include "intake/ClaimedFile.h"
#include "intake/CsvMapping.h"
#include "intake/ImportRetries.h"
#include "intake/IntakeReport.h"
#include "intake/ToldEntries.h"
#include "platform/FolderHandle.h"
#include "platform/FolderWatch.h"

#include <boost/noncopyable.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

class CDatabaseCsvDatabaseName;
class CPassSnapshots;
class CSnapshots;

// Watches the CSV drop folder and imports each file whose name the metadata table
// csv_database_name maps to a roll database and table. A file is imported once it is complete
// (moved in, or left alone by its writer), after it was claimed, so that a delivery under the same
// name meanwhile is neither lost nor mixed into it; it is deleted once its rows and the wall
// rebuilt from them are in. A file that failed stays and is tried again by itself. A file without
// a mapping is named in the log when it first appears or changes, and left in place.
//
// Whoever may write the drop folder reaches no further through it: a pass opens the folder once,
// and every look-up, open, claim, return and deletion goes through that descriptor. An entry that
// is a symbolic link, a named pipe, a socket, a device or a folder is never read, moved or deleted;
// it is named once and left where it is. A file is opened without following a link and without
// blocking, checked to be a regular file before a byte of it is read, checked against its mapping
// (see CCsvFileCheck), and the shell reads that very descriptor. Files whose names differ only in
// case are imported in the order they were last modified. A pass costs the same for every entry
// of the folder.
//
// Shares the database object with the application; owns the folder watch, which ends with the
// object and is set up again when the folder went away. Nothing here
// throws: problems with the folder or the database are logged.
class CCsvLoader : boost::noncopyable {
public:
    using Clock = CFolderWatch::Clock;
    using ClockFunction = std::function<Clock::time_point()>;

    // How often a watch that could not start, or ended, is tried again.
    static constexpr std::chrono::seconds kRewatchInterval{2};

    // Resolves the folder, reads the mapping, removes the temporary files of imports that did not
    // finish, brings back files an earlier run left claimed, starts the watch and imports what
    // already lies in the folder. Without a database object the mapping is empty and nothing is
    // imported. The clock tells the time of every look. Once stop is requested, a pass imports no
    // further file and commits no import still running, so each file is either imported and gone
    // or still there with its table and wall as they were. With snapshots, a pass takes one of
    // each database before its first import into it, copied while the shell reads the file and
    // complete before anything is committed (a stop leaves none of a copy under way); a file
    // whose snapshot fails is not imported, and fails as an import that failed. What it meets it
    // also tells the report, when given; the report must outlive the loader.
    CCsvLoader(const std::string& sFolderPath, std::shared_ptr<CDatabase> pDatabase,
               ClockFunction clock = &Clock::now, std::stop_token stop = {},
               std::shared_ptr<const CSnapshots> pSnapshots = {}, IIntakeReport* pReport = nullptr);

    // Never waits. True when the folder changed and the intake pass that followed processed at
    // least one mapped file, whether or not its import succeeded.
    bool PollDropFolder();

    // What a caller between polls may wait for: the watch's descriptor becoming readable (below 0
    // while there is no watch), and the earliest time a poll has something to do without a new
    // event (a file that has settled, a retry, another try at the watch); none when only an event
    // brings work. The mapping's file is looked at by every poll.
    int WatchDescriptor() const { return m_watch ? m_watch->Descriptor() : -1; }
    std::optional<Clock::time_point> NextLook() const;

private:
    // One intake pass over the folder; true when it processed a mapped file.
    bool LoadCsvFiles();

    // A mapped file of the folder that a pass may import.
    struct SCandidate {
        std::string sName;
        const CDatabaseCsvDatabaseName* pMapping;
    };

    // Whether the file, open as iFd, may be imported now; when not, asks for a look when it may
    // be. Without a descriptor (iFd below 0) its writers and lines are not looked at. A file
    // written in place that would shrink a nominal roll to fewer than half its names waits until it
    // has been left alone for CRollShrink::kSettleTime, and the log says so once.
    bool IsDueForImport(const SCandidate& candidate, const CFileIdentity& identity, int iFd,
                        Clock::time_point now);
    void LookAgainAt(Clock::time_point when);

    // Claims, checks and imports one file open as file; a failure that is no import's is logged
    // and told as one, with eFailure left Refused (the shell did not run).
    // The folder is the drop folder as the pass opened it.
    CImportResult Import(const CFolderHandle& folder, const SCandidate& candidate,
                         CFileDescriptor file, const CClaimFolder* pClaimFolder,
                         CPassSnapshots& snapshots, std::optional<CClaimedFile>& claimed,
                         EImportOutcome& eFailure);
    // A mapped file the server's user may not open: not taken aside, told with its advice when
    // due as a failed import is. True when that was news.
    bool RefuseUnreadable(const CFolderHandle& folder, const SCandidate& candidate,
                          Clock::time_point now);

    // Names an entry that is not imported when it is news (see CToldEntries).
    void TellUnmapped(const CFolderHandle& folder, const std::string& sName, bool& bAdviceGiven);
    void TellNotRegular(const CFolderHandle& folder, const std::string& sName, EFileKind eKind);
    // Puts the files in the order they were delivered: by the time they were last modified, then
    // by name.
    static void OrderByDelivery(const CFolderHandle& folder, std::vector<SCandidate>& aCandidate);
    // Says which files, in the order given, have names that differ only in case.
    void TellCaseTwins(const std::vector<SCandidate>& aCandidate) const;

    // Starts the watch once the folder opens as a folder of its own. False, logging the reason
    // only when bReport, when the folder cannot be opened or watched.
    bool StartWatch(bool bReport, Clock::time_point now);
    // Tells the report why the folder cannot be watched, and when to try again.
    void WatchFailed(const std::system_error& e, Clock::time_point now);
    // The claim folder, or nothing with the reason logged.
    std::optional<CClaimFolder> OpenClaimFolder(const CFolderHandle& folder, bool bMake) const;
    void ReturnClaimedFiles() const;

    // What the report hears, when there is one.
    void ProblemMet(EProblemKind eKind, const std::string& sPath,
                    const std::string& sMessage) const;
    void ProblemGone(EProblemKind eKind, const std::string& sPath) const;
    void ImportEnded(EImportOutcome eOutcome, const std::string& sFilePath,
                     const std::string& sDatabaseName, std::optional<long long> iRows = {}) const;
    // After a failed try: ask for a look when the retry is due, so that a cause that goes without
    // a change in the folder (a permission given) is found all the same.
    void LookAgainWhenDue(const std::string& sName, const std::optional<CFileIdentity>& identity,
                          Clock::time_point now);

    std::shared_ptr<CDatabase> m_pDatabase;
    std::shared_ptr<const CSnapshots> m_pSnapshots;
    IIntakeReport* m_pReport;
    std::string m_sFolderPath;
    ClockFunction m_clock;
    std::stop_token m_stop;
    CCsvMapping m_mapping;
    // Empty while the folder cannot be watched; the loader then tries again from time to time.
    std::optional<CFolderWatch> m_watch;
    Clock::time_point m_nextWatchAttempt;
    CImportRetries m_retries;
    CToldEntries m_told;
    // The files told to wait as they would shrink a roll, as they were then.
    std::map<std::string, CFileIdentity> m_mapShrinkTold;
};
