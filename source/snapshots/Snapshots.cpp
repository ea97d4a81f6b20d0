/*
 * Copies live roll databases into their snapshot folders and puts a snapshot back in place of the
 * live one. Start compares the database's identity with the marks and, when they differ, begins a
 * CCopy, on a thread where one can be had; CSnapshotUnderWay::Finish waits for it, records it in
 * the marks and thins the folder. Restore first copies what it replaces, then goes through a
 * staging file. CPassSnapshots ties this to a pass of imports: BeforeImport, then Finish or Drop,
 * then AfterImport, which holds the snapshot back after a loss.
 */
#include "snapshots/Snapshots.h"

#include "database/DatabaseIdentity.h"
#include "database/DatabaseNames.h"
#include "database/ExpectedTables.h"
#include "log/LogMessage.h"
#include "platform/FileKind.h"
#include "platform/PlainCause.h"
#include "platform/ShellWord.h"
#include "snapshots/SnapshotFolder.h"
#include "snapshots/SnapshotMarks.h"
#include "sqlite/backup.h"
#include "sqlite/command.h"
#include "sqlite/connection.h"
#include "sqlite/query.h"
#include "sqlite/sqlite_error.h"

#include <boost/format.hpp>

#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// The plain cause of a failure to write a snapshot, after ": ", when there is one.
std::string SnapshotFolderCause(const std::exception& e) {
    std::optional<std::string> sCause;
    // Errors from std::filesystem derive from std::system_error, so a failed create_directories or
    // rename is explained here as well.
    if (const auto* pSystem = dynamic_cast<const std::system_error*>(&e)) {
        sCause = PlainCause(pSystem->code(), ESystemUse::SnapshotFolder);
    } else if (const auto* pSqlite = dynamic_cast<const sqlite::sqlite_error*>(&e);
               pSqlite != nullptr && (pSqlite->code() & 0xff) == SQLITE_FULL) {
        // SQLite keeps the primary code in the low byte, so the mask finds a full disk in an
        // extended code too. It is then told in the words used for the system's own error.
        sCause = PlainCause(std::make_error_code(std::errc::no_space_on_device),
                            ESystemUse::SnapshotFolder);
    }
    return sCause ? ": " + *sCause : std::string();
}

namespace fs = std::filesystem;

// The counters display clients watch, by table name.
using ChangeIds = std::map<std::string, std::int64_t>;
constexpr const char* kWatchedTables[] = {"wall", "schedule"};

// A file that is being written: removed at the end of the scope unless kept.
class CPartialFile {
public:
    // Clears the path first: SQLite would open a file left there as an existing database, and
    // could roll a leftover journal back into it.
    explicit CPartialFile(std::string sPath) : m_sPath(std::move(sPath)) { Remove(); }
    ~CPartialFile() {
        if (!m_bKept) {
            Remove();
        }
    }
    CPartialFile(const CPartialFile&) = delete;
    CPartialFile& operator=(const CPartialFile&) = delete;

    const std::string& Path() const { return m_sPath; }
    // Gives the complete file its name.
    void RenameTo(const std::string& sPath) {
        // Within one folder this is a single step, so the final name does not show a half-written
        // file. If it throws, m_bKept stays false and the destructor removes the partial file.
        fs::rename(m_sPath, sPath);
        m_bKept = true;
    }

private:
    void Remove() const {
        // Errors are ignored, as a missing file is the usual case and the destructor must not
        // throw. SQLite names its rollback journal after the database with "-journal" behind it.
        std::error_code error;
        fs::remove(m_sPath, error);
        fs::remove(m_sPath + "-journal", error);
    }

    std::string m_sPath;
    bool m_bKept = false;
};

// A connection that reads and waits for a writer's lock as long as the busy time-out allows.
class CReader : public sqlite::connection {
public:
    // Opening read-only also means that a missing file is an error and is not created empty.
    CReader(const std::string& sPath, int iBusyTimeoutMilliseconds)
        : sqlite::connection(sPath, sqlite::open_mode::read_only) {
        busy_timeout(iBusyTimeoutMilliseconds);
    }
};

ChangeIds ReadChangeIds(sqlite::connection& conn) {
    ChangeIds mapChangeId;
    // A database without this table gives an empty map, which RaiseChangeIds takes as 0 for each
    // counter.
    if (HasTable(conn, "version")) {
        sqlite::query q_select(conn, "SELECT table_name, change_id FROM version");
        for (const sqlite::row pRow : q_select) {
            mapChangeId[pRow.column<std::string>(0)] = pRow.column_int64(1);
        }
    }
    return mapChangeId;
}

// Sets each watched counter above both its own value and the one in mapAbove.
void RaiseChangeIds(sqlite::connection& conn, const ChangeIds& mapAbove) {
    if (!HasTable(conn, "version")) {
        return;
    }
    // With 40 in this database and 57 in mapAbove the counter becomes 58; with 60 and 57 it
    // becomes 61. Either way it differs from both, so a client that remembers one of them sees a
    // change.
    sqlite::command raise(conn, "UPDATE version SET change_id = max(change_id, ?1) + 1 "
                                "WHERE table_name = ?2");
    for (const char* sTable : kWatchedTables) {
        const auto it = mapAbove.find(sTable);
        raise.bind(1, it != mapAbove.end() ? it->second : std::int64_t{0});
        raise.bind_text(2, sTable);
        raise.execute();
    }
}

// Looks at the name as text; where symbolic links lead is for RefuseLinkOut to find out.
void RefuseOutsideFolder(const std::string& sDatabaseFile) {
    if (!IsInsideDatabaseFolder(sDatabaseFile)) {
        throw CSnapshotError("'" + sDatabaseFile +
                             "' is not the name of a database file inside the database folder");
    }
}

// A path inside the folder by its name that symbolic links take out of it.
void RefuseLinkOut(const std::string& sFolder, const std::string& sPath) {
    if (const auto sOutside = LeadsOutOfFolder(sFolder, sPath)) {
        throw CSnapshotError(*sOutside + "; snapshots are taken of, kept in and restored into the "
                                         "database folder only");
    }
}

// Copies the whole database on one connection over the one on the other, as one consistent
// picture.
void CopyDatabase(sqlite::connection& destination, sqlite::connection& source) {
    sqlite::backup copy(destination, source);
    copy.step();
}

// How many pages a snapshot's copy takes at a time: between steps it sees whether it is to stop.
constexpr int kPagesAStep = 1024;

std::string SnapshotFailure(const std::string& sDatabaseFile, const CSnapshotFolder& folder,
                            const std::exception& e) {
    // Without the new file's name: a retry that fails the same way reads the same.
    return "could not take a snapshot of " + sDatabaseFile + " in " + folder.Path() + ": " +
           e.what() + SnapshotFolderCause(e);
}

} // namespace

// A snapshot's copy, from the read transaction begun on the live database to the complete partial
// file. The read lock is taken before the thread starts, so the copy holds the database as it
// stood then, and writers cannot commit under it until the copy is done. The thread logs nothing
// and shares only its outcome, which is read once it is joined.
class CSnapshots::CCopy {
public:
    // Members are set in the order of their declaration, and m_partial needs m_folder and m_sName.
    // The parameters have been moved from by then, so its path is made from the members.
    CCopy(std::string sDatabaseFile, CSnapshotFolder folder, std::string sName,
          const std::string& sDatabasePath, int iBusyTimeoutMilliseconds)
        : m_sDatabaseFile(std::move(sDatabaseFile)), m_folder(std::move(folder)),
          m_sName(std::move(sName)), m_partial(m_folder.PartialPathOf(m_sName)),
          m_pSource(std::make_unique<CReader>(sDatabasePath, iBusyTimeoutMilliseconds)) {
        // A deferred transaction takes no lock until it reads, so it is the SELECT that takes the
        // read lock and settles which state is copied.
        m_pSource->exec("BEGIN DEFERRED; SELECT count(*) FROM sqlite_master;");
        try {
            // Started in the body, when the members that Run uses are set up.
            m_thread = std::jthread([this](std::stop_token stop) { Run(stop); });
        } catch (const std::system_error&) {
            // No thread to be had (the limit on processes and threads): the copy is made here.
            Run({});
        }
    }
    // The thread holds `this`, so the object must stay where it is; its owners keep it behind a
    // unique_ptr.
    CCopy(const CCopy&) = delete;
    CCopy& operator=(const CCopy&) = delete;

    const std::string& DatabaseFile() const { return m_sDatabaseFile; }
    const CSnapshotFolder& Folder() const { return m_folder; }
    const std::string& Name() const { return m_sName; }

    // Waits for the copy, then gives the complete file its name; what it holds. Throws what the
    // copy threw.
    CRollCounts Complete() {
        // A copy made without a thread of its own is done already.
        if (m_thread.joinable()) {
            // The join must come before m_error and m_counts are read, since the thread writes
            // them without a lock.
            m_thread.join();
        }
        if (m_error) {
            // The partial file is not kept on this way out, so it goes with the object.
            std::rethrow_exception(m_error);
        }
        // Reached only by a copy that is complete and has been counted. Run has closed its
        // connection to the file by now.
        m_partial.RenameTo(m_folder.PathOf(m_sName));
        return m_counts;
    }

private:
    // Stopped only when the copy is dropped unfinished.
    void Run(const std::stop_token& stop) {
        // An exception that left the thread's function would end the whole process, so it is
        // stored for Complete to throw on the caller's thread.
        try {
            sqlite::connection snapshot(m_partial.Path());
            {
                // The block ends the backup before the connection it reads from is closed.
                sqlite::backup copy(snapshot, *m_pSource);
                while (!copy.step(kPagesAStep)) {
                    // Leaves neither counts nor an error: the object is being destroyed, and
                    // nobody reads the outcome.
                    if (stop.stop_requested()) {
                        return;
                    }
                }
            }
            // Writers wait for the read lock no longer than the copy needs it, not while the copy
            // is counted.
            m_pSource.reset();
            // Counted in the copy, not in the live database, so a copy that cannot be read fails
            // here and does not get a snapshot's name.
            m_counts = ReadRollCounts(snapshot);
        } catch (const std::exception&) {
            m_error = std::current_exception();
        }
        // Matters after an exception, when the read lock is still held and would keep writers
        // waiting; otherwise the pointer is empty already.
        m_pSource.reset();
    }

    const std::string m_sDatabaseFile;
    const CSnapshotFolder m_folder;
    const std::string m_sName;
    CPartialFile m_partial;
    std::unique_ptr<CReader> m_pSource; // the copy's, from the start to its end
    CRollCounts m_counts;
    std::exception_ptr m_error;
    std::jthread m_thread; // last: stopped and joined before the partial file goes
};

// Holds what Finish needs from Start. The CSnapshots is held by reference and must outlive the
// copy. The marks are as read in Start and Finish writes them back, so the marks file must not be
// changed in between.
struct CSnapshotUnderWay::SCopy {
    const CSnapshots& snapshots;
    CSnapshotMarks marks;
    std::string sIdentity;
    std::unique_ptr<CSnapshots::CCopy> pCopy;
};

CSnapshotUnderWay::CSnapshotUnderWay(std::optional<CSnapshotOf> done) : m_done(std::move(done)) {}

CSnapshotUnderWay::CSnapshotUnderWay(std::unique_ptr<SCopy> pCopy) : m_pCopy(std::move(pCopy)) {}

// Defaulted here and not in the class, because destroying the unique_ptr needs the complete SCopy.
CSnapshotUnderWay::CSnapshotUnderWay(CSnapshotUnderWay&&) noexcept = default;
CSnapshotUnderWay& CSnapshotUnderWay::operator=(CSnapshotUnderWay&&) noexcept = default;
CSnapshotUnderWay::~CSnapshotUnderWay() = default;

std::optional<CSnapshotOf> CSnapshotUnderWay::Finish() {
    // Nothing was copied: either the snapshot that still fits the database, or none.
    if (!m_pCopy) {
        return m_done;
    }
    // Taken out of the member first, so that the copy and its partial file are gone even when
    // EndCopy throws.
    const std::unique_ptr<SCopy> pCopy = std::move(m_pCopy);
    const std::string sName = CSnapshots::EndCopy(*pCopy->pCopy);
    // A copy of the folder, since the reference would dangle after the reset below.
    const CSnapshotFolder folder = pCopy->pCopy->Folder();
    // The copy is over before Thin sweeps the folder of partial files.
    pCopy->pCopy.reset();
    pCopy->marks.SetNewest(sName, pCopy->sIdentity);
    pCopy->snapshots.Thin(folder, pCopy->marks, static_cast<std::size_t>(pCopy->snapshots.m_iKept));
    return CSnapshotOf{sName, true, true};
}

std::string CRestoredSnapshot::Describe(const std::string& sDatabaseFile,
                                        const std::string& sSnapshot) const {
    std::string sLine = (boost::format("restored %1% from the snapshot %2%: it holds %3% (before: "
                                       "%4%); change counters now wall %5%, schedule %6%") %
                         sDatabaseFile % sSnapshot % after.Describe() % before.Describe() %
                         iWallChangeId % iScheduleChangeId)
                            .str();
    // Empty when there was no live database to keep, as Copy then returns nothing.
    if (sKeptBefore) {
        sLine += "; what it held before is kept as the snapshot " + *sKeptBefore +
                 ", which undoes this restore";
    }
    return sLine;
}

CSnapshots::CSnapshots(std::string sDatabaseFolder, int iKept, int iBusyTimeoutMilliseconds,
                       std::string sConfigFile)
    : m_sDatabaseFolder(std::move(sDatabaseFolder)), m_iKept(iKept),
      m_iBusyTimeoutMilliseconds(iBusyTimeoutMilliseconds), m_sConfigFile(std::move(sConfigFile)) {}

std::string CSnapshots::DatabasePath(const std::string& sDatabaseFile) const {
    // The name is checked before a path is made from it, the links once the path exists as text.
    // DatabasePath and FolderOf both check, because List uses the folder alone.
    RefuseOutsideFolder(sDatabaseFile);
    std::string sPath = m_sDatabaseFolder + "/" + sDatabaseFile;
    RefuseLinkOut(m_sDatabaseFolder, sPath);
    return sPath;
}

CSnapshotFolder CSnapshots::FolderOf(const std::string& sDatabaseFile) const {
    RefuseOutsideFolder(sDatabaseFile);
    CSnapshotFolder folder(m_sDatabaseFolder, sDatabaseFile);
    RefuseLinkOut(m_sDatabaseFolder, folder.Path());
    return folder;
}

std::optional<CSnapshotOf> CSnapshots::Take(const std::string& sDatabaseFile,
                                            Clock::time_point now) const {
    return Start(sDatabaseFile, now).Finish();
}

CSnapshotUnderWay CSnapshots::Start(const std::string& sDatabaseFile, Clock::time_point now) const {
    if (!IsOn()) {
        return CSnapshotUnderWay(std::nullopt);
    }
    // Taken before the copy: a write meanwhile makes the next look take another.
    const std::string sIdentity = IdentityText(DatabaseIdentityOf(DatabasePath(sDatabaseFile)));
    const CSnapshotFolder folder = FolderOf(sDatabaseFile);
    CSnapshotMarks marks = CSnapshotMarks::Read(folder);
    const std::vector<std::string> asName = folder.Names();
    // The identity counts only while the marked snapshot is still the last in the folder. When it
    // was removed, or Restore has added a newer one without marking it, a new copy is made.
    if (const auto newest = marks.Newest(); newest && !asName.empty() &&
                                            newest->sName == asName.back() &&
                                            newest->sIdentity == sIdentity) {
        // The log has said so before, so a file that is retried over and over does not fill it
        // with the same line.
        if (newest->bUnchangedTold) {
            return CSnapshotUnderWay(CSnapshotOf{newest->sName, false, false});
        }
        LogMessage(ELogLevel::Info, "no new snapshot of " + sDatabaseFile +
                                        ": it has not changed since the snapshot " + newest->sName);
        marks.SetUnchangedTold();
        try {
            marks.Write(folder);
        } catch (const std::system_error&) {
            // Only what was told is lost: the next look tells it again.
        }
        return CSnapshotUnderWay(CSnapshotOf{newest->sName, false, true});
    }
    std::unique_ptr<CCopy> pCopy = BeginCopy(sDatabaseFile, now);
    // The database does not exist yet, so there is no state to go back to.
    if (!pCopy) {
        return CSnapshotUnderWay(std::nullopt);
    }
    return CSnapshotUnderWay(std::make_unique<CSnapshotUnderWay::SCopy>(
        CSnapshotUnderWay::SCopy{*this, std::move(marks), sIdentity, std::move(pCopy)}));
}

void CSnapshots::ImportSucceeded(const std::string& sDatabaseFile,
                                 const std::optional<std::string>& snapshotBefore,
                                 bool bHold) const {
    if (!IsOn()) {
        return;
    }
    const CSnapshotFolder folder = FolderOf(sDatabaseFile);
    // Kept unchanged beside the working copy, so that Thin can tell whether the file needs
    // writing.
    const CSnapshotMarks onFile = CSnapshotMarks::Read(folder);
    CSnapshotMarks marks = onFile;
    if (const std::vector<std::string> asName = folder.Names(); !asName.empty()) {
        marks.ImportSucceeded(asName.back());
    }
    // After marks.ImportSucceeded, not before: otherwise the snapshot held now would take this
    // very import as the later one on top of it, and its time would start to run out at once.
    if (bHold && snapshotBefore) {
        marks.Hold(*snapshotBefore);
    }
    // Mostly nothing to mark: an import that held nothing back costs no write of the file.
    Thin(folder, marks, static_cast<std::size_t>(m_iKept), &onFile);
}

void CSnapshots::Thin(const CSnapshotFolder& folder, CSnapshotMarks& marks, std::size_t nKept,
                      const CSnapshotMarks* pOnFile) const {
    // KeptBeyond also drops held snapshots that are gone, which alone can make the marks differ
    // from the file. Without pOnFile they are written in any case.
    const std::set<std::string> setKeptBeyond = marks.KeptBeyond(folder.Names(), nKept);
    try {
        // Kept before anything is removed: a snapshot held back is never let go unrecorded.
        if (pOnFile == nullptr || marks != *pOnFile) {
            marks.Write(folder);
        }
    } catch (const std::system_error& e) {
        throw CSnapshotError("could not keep what the snapshots of " + folder.Path() +
                             " hold back: " + e.what());
    }
    folder.Thin(nKept, setKeptBeyond);
}

std::string CSnapshots::RestoreCommandLine(const std::string& sDatabaseFile,
                                           const std::string& sSnapshot) const {
    // The names are quoted for the shell, as the line is meant to be pasted. The settings file is
    // added when one was named, so that the command works on the same database folder.
    return "korvelwall-server --restore " + ShellWord(sDatabaseFile) + " " + ShellWord(sSnapshot) +
           (m_sConfigFile.empty() ? std::string() : " --config " + ShellWord(m_sConfigFile));
}

std::optional<std::string> CSnapshots::Copy(const std::string& sDatabaseFile,
                                            Clock::time_point now) const {
    // Neither marks nor thins, so Restore can call this without the rotation removing the snapshot
    // it is about to read.
    const std::unique_ptr<CCopy> pCopy = BeginCopy(sDatabaseFile, now);
    if (!pCopy) {
        return std::nullopt;
    }
    return EndCopy(*pCopy);
}

std::unique_ptr<CSnapshots::CCopy> CSnapshots::BeginCopy(const std::string& sDatabaseFile,
                                                         Clock::time_point now) const {
    const std::string sDatabasePath = DatabasePath(sDatabaseFile);
    std::error_code error;
    // Only a clear answer counts as missing. When the look itself fails, the copy is tried, and
    // its failure is reported instead of being passed over as nothing to save.
    if (!fs::exists(sDatabasePath, error) && !error) {
        LogMessage(ELogLevel::Info, "no snapshot of " + sDatabaseFile + ": it does not exist yet");
        return nullptr;
    }
    const CSnapshotFolder folder = FolderOf(sDatabaseFile);
    try {
        // Makes the missing folders on the path and is content when they exist. It must come
        // before the copy, which writes its partial file there.
        fs::create_directories(folder.Path());
        return std::make_unique<CCopy>(sDatabaseFile, folder, folder.NewName(now), sDatabasePath,
                                       m_iBusyTimeoutMilliseconds);
    } catch (const std::exception& e) {
        throw CSnapshotError(SnapshotFailure(sDatabaseFile, folder, e));
    }
}

std::string CSnapshots::EndCopy(CCopy& copy) {
    try {
        // Logged here, on the caller's thread, once the file has its final name.
        const CRollCounts counts = copy.Complete();
        LogMessage(ELogLevel::Info, "snapshot of " + copy.DatabaseFile() +
                                        " taken: " + copy.Folder().PathOf(copy.Name()) + " (" +
                                        counts.Describe() + ")");
        return copy.Name();
    } catch (const std::exception& e) {
        throw CSnapshotError(SnapshotFailure(copy.DatabaseFile(), copy.Folder(), e));
    }
}

std::vector<CSnapshotEntry> CSnapshots::List(const std::string& sDatabaseFile) const {
    const CSnapshotFolder folder = FolderOf(sDatabaseFile);
    std::vector<CSnapshotEntry> aEntry;
    for (const auto& sName : folder.Names()) {
        // Names gives only names that TimeOf understands, so the value is there to take.
        CSnapshotEntry entry{sName, *CSnapshotFolder::TimeOf(sName), std::nullopt, {}};
        try {
            CReader snapshot(folder.PathOf(sName), m_iBusyTimeoutMilliseconds);
            entry.counts = ReadRollCounts(snapshot);
        } catch (const std::exception& e) {
            // One damaged snapshot does not end the list; it stays in it with the reason.
            entry.sUnreadable = e.what();
        }
        aEntry.push_back(std::move(entry));
    }
    return aEntry;
}

CRollCounts CSnapshots::Current(const std::string& sDatabaseFile) const {
    const std::string sDatabasePath = DatabasePath(sDatabaseFile);
    try {
        // Read-only, so asking about a database that does not exist gives an error and leaves no
        // empty file behind.
        CReader live(sDatabasePath, m_iBusyTimeoutMilliseconds);
        return ReadRollCounts(live);
    } catch (const std::exception& e) {
        throw CSnapshotError("could not read " + sDatabasePath + ": " + e.what());
    }
}

void CSnapshots::CheckRestorable(const CSnapshotFolder& folder, const std::string& sDatabaseFile,
                                 const std::string& sSnapshot) const {
    // Just text so far: the tests below stop at the first that fails, so the file is looked at
    // only when the name has no folder part and a snapshot's form.
    const std::string sSnapshotPath = folder.PathOf(sSnapshot);
    // Not even a link to a snapshot: only a file of the folder itself.
    if (sSnapshot.find('/') != std::string::npos || !CSnapshotFolder::TimeOf(sSnapshot) ||
        FileKindAt(sSnapshotPath, false) != EFileKind::Regular) {
        throw CSnapshotError("there is no snapshot '" + sSnapshot + "' of " + sDatabaseFile +
                             " (the snapshots lie in " + folder.Path() + ")");
    }
    std::vector<std::string> asMissing;
    try {
        CReader snapshot(sSnapshotPath, m_iBusyTimeoutMilliseconds);
        // Goes through the whole list before refusing, so that the message names all the missing
        // tables at once.
        for (const CExpectedTable& table : RollTables()) {
            if (!HasTable(snapshot, table.sName)) {
                asMissing.emplace_back(table.sName);
            }
        }
    } catch (const std::exception& e) {
        throw CSnapshotError("the snapshot " + sSnapshotPath + " cannot be read: " + e.what());
    }
    if (!asMissing.empty()) {
        std::string sMissing;
        for (const auto& sTable : asMissing) {
            // Opens the first quote or closes one and opens the next; the message adds the last.
            // Two tables a and b come out as `a`, `b`.
            sMissing += (sMissing.empty() ? "`" : "`, `") + sTable;
        }
        throw CSnapshotError("the snapshot " + sSnapshotPath +
                             " holds no roll database: it has no table " + sMissing +
                             "`; nothing is restored");
    }
}

CRestoredSnapshot CSnapshots::Restore(const std::string& sDatabaseFile,
                                      const std::string& sSnapshot, Clock::time_point now) const {
    const std::string sDatabasePath = DatabasePath(sDatabaseFile);
    const CSnapshotFolder folder = FolderOf(sDatabaseFile);
    const std::string sSnapshotPath = folder.PathOf(sSnapshot);
    // Comes before the copy and before the live database is opened, so a wrong name changes
    // nothing.
    CheckRestorable(folder, sDatabaseFile, sSnapshot);
    CRestoredSnapshot restored;
    // What the restore replaces stays at hand, so that the restore can be undone.
    restored.sKeptBefore = Copy(sDatabaseFile, now);
    try {
        // This way of opening creates a missing file, so it must follow Copy, which would
        // otherwise find an empty database and keep a snapshot of it.
        sqlite::connection live(sDatabasePath);
        live.busy_timeout(m_iBusyTimeoutMilliseconds);
        restored.before = ReadRollCounts(live);
        // The snapshot goes in with its counters already raised, so that readers see the old
        // database or the restored one with the new counters, never a mix.
        CPartialFile staging(folder.PartialPathOf("restore-" + sSnapshot));
        {
            // The staging file is declared outside this block, so both connections to the snapshot
            // and to it are closed before it is removed. Its name has the partial form, so a later
            // Thin sweeps it up if the process dies here.
            CReader snapshot(sSnapshotPath, m_iBusyTimeoutMilliseconds);
            sqlite::connection staged(staging.Path());
            CopyDatabase(staged, snapshot);
            // The live counters must be read before the next line overwrites them. The raise is
            // done in the staging file, and the snapshot itself stays unchanged.
            RaiseChangeIds(staged, ReadChangeIds(live));
            CopyDatabase(live, staged);
        }
        // Read back from the live database, so the report tells what is really in it now.
        restored.after = ReadRollCounts(live);
        const ChangeIds mapChangeId = ReadChangeIds(live);
        // A counter that the restored database lacks is reported as 0.
        restored.iWallChangeId = mapChangeId.contains("wall") ? mapChangeId.at("wall") : 0;
        restored.iScheduleChangeId =
            mapChangeId.contains("schedule") ? mapChangeId.at("schedule") : 0;
    } catch (const std::exception& e) {
        throw CSnapshotError("could not restore " + sDatabaseFile + " from " + sSnapshotPath +
                             ": " + e.what());
    }
    CSnapshotMarks marks = CSnapshotMarks::Read(folder);
    // With snapshots off m_iKept is 0, and thinning to 0 would remove the snapshot that undoes
    // this restore; at least the newest one stays. Thinned last, when the restored snapshot is no
    // longer needed.
    Thin(folder, marks, static_cast<std::size_t>(std::max(m_iKept, 1)));
    return restored;
}

CPassSnapshots::CPassSnapshots(const CSnapshots* pSnapshots, CSnapshots::Clock::time_point now)
    : m_pSnapshots(pSnapshots), m_now(now) {}

void CPassSnapshots::BeforeImport(const std::string& sDatabaseFile) {
    // The first import into a database in a pass takes the snapshot; further ones lean on it, as
    // it holds the roll from before all of them.
    if (m_pSnapshots == nullptr || m_mapBefore.contains(sDatabaseFile)) {
        return;
    }
    // Start may throw, so the entry is made after it: a failed start leaves none, and the next
    // BeforeImport tries again.
    CSnapshotUnderWay underWay = m_pSnapshots->Start(sDatabaseFile, m_now);
    m_mapBefore[sDatabaseFile].underWay.emplace(std::move(underWay));
}

void CPassSnapshots::Finish(const std::string& sDatabaseFile) {
    const auto itBefore = m_mapBefore.find(sDatabaseFile);
    // Already finished or not begun, so a repeated call does no harm.
    if (itBefore == m_mapBefore.end() || !itBefore->second.underWay) {
        return;
    }
    std::optional<CSnapshotOf> snapshot;
    try {
        snapshot = itBefore->second.underWay->Finish();
    } catch (const CSnapshotError&) {
        // Tried again before the next import.
        m_mapBefore.erase(itBefore);
        throw;
    }
    // The entry stays even without a snapshot, so a database that this pass creates gets none
    // before its next import in the same pass.
    itBefore->second = snapshot ? SBefore{snapshot->sName, snapshot->bTold, {}} : SBefore{};
}

void CPassSnapshots::Drop(const std::string& sDatabaseFile) {
    const auto itBefore = m_mapBefore.find(sDatabaseFile);
    // Only a copy under way is dropped: erasing it stops the thread between two steps and removes
    // the partial file. A finished snapshot stays known.
    if (itBefore != m_mapBefore.end() && itBefore->second.underWay) {
        m_mapBefore.erase(itBefore);
    }
}

bool CPassSnapshots::Told(const std::string& sDatabaseFile) const {
    const auto itBefore = m_mapBefore.find(sDatabaseFile);
    return itBefore != m_mapBefore.end() && itBefore->second.bTold;
}

void CPassSnapshots::AfterImport(const std::string& sDatabaseFile, const std::string& sCsvFilePath,
                                 const std::optional<CRollChanges>& changes) {
    // Without changes to judge by, the import does not count as a loss.
    const bool bLoss = changes && changes->IsLoss();
    const auto itBefore = m_mapBefore.find(sDatabaseFile);
    const std::optional<std::string> snapshot =
        itBefore != m_mapBefore.end() ? itBefore->second.snapshot : std::nullopt;
    if (m_pSnapshots != nullptr) {
        try {
            // Called without a loss too, since a good import is what lets snapshots held earlier
            // go in time.
            m_pSnapshots->ImportSucceeded(sDatabaseFile, snapshot, bLoss);
        } catch (const CSnapshotError& e) {
            // The import is done by now, so a failure to mark or thin is logged and does not make
            // it fail.
            LogMessage(ELogLevel::Error, e.what());
        }
    }
    if (!bLoss) {
        return;
    }
    std::string sLine =
        (boost::format("the import of %1% left the nominal roll of %2% with %3% of its %4% names "
                       "and dropped %5% poppies") %
         sCsvFilePath % sDatabaseFile % changes->iNamesAfter % changes->iNamesBefore %
         changes->iPoppiesDropped)
            .str();
    if (snapshot) {
        // A snapshot is known only when BeforeImport had a CSnapshots to start it with, so the
        // pointer is not null here.
        sLine += "; the snapshot " + *snapshot +
                 " holds the roll as it was and is kept; to undo the import, stop the server and "
                 "run: " +
                 m_pSnapshots->RestoreCommandLine(sDatabaseFile, *snapshot);
    } else {
        sLine += "; no snapshot holds the roll as it was, as snapshots are off (SnapshotsKept=0)";
    }
    LogMessage(ELogLevel::Warning, sLine);
}
