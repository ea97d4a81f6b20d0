#pragma once

#include "database/DatabaseAdvice.h"
#include "database/DatabaseRecords.h"
#include "database/ImportRefusal.h"
#include "database/RollChanges.h"
#include "database/RollSession.h"
#include "log/LogMessage.h"
#include "sqlite/connection.h"
#include "sqlite/sqlite_error.h"

#include <boost/noncopyable.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

// Defined beside the wall order, where the import that uses it is.
class CRollPreparation;

// How an import ended.
enum class EImportResult {
    Imported,  // the table holds the file's rows
    Failed,    // nothing changed; the log says why
    Withdrawn, // the file changed while the shell read it; nothing changed
};

struct CImportResult {
    EImportResult eResult = EImportResult::Failed;
    // For a failure, the reason as logged, so that a repeat can be told from a new one.
    std::string sReason;
    // How many rows the table held before and holds after an import, as far as the shell said.
    std::optional<long long> iRowsBefore;
    std::optional<long long> iRows;
    // For an import into the nominal roll, what it changed there.
    std::optional<CRollChanges> changes;

    explicit operator bool() const { return eResult == EImportResult::Imported; }
};

// The very file the shell reads, as a descriptor the caller opened and checked, whether its rows
// may be committed, and what may end the import early. Empty members: the file at the path is
// opened and checked, always committed, never stopped, and the shell's progress is timed by the
// system's clock.
struct CImportSource {
    int iReadFd = -1;
    // Asked once the table is replaced and the wall rebuilt, just before the commit; false
    // withdraws the import (the file changed while it was read).
    std::function<bool()> mayCommit;
    // Once stop is requested, a shell still reading is ended at once and the import withdrawn.
    std::stop_token stop;
    std::function<std::chrono::system_clock::time_point()> clock;
};

// How an access to a database ended: done, failed because another connection held a lock past
// the busy time-out, or failed otherwise.
enum class EAccess { Done, Busy, Failed };

// True for a failure because another connection held a lock.
bool IsBusy(const sqlite::sqlite_error& e);

// Gives the database user version 1. Written only when it is not 1 already, so that a plain read
// takes no write lock and leaves the file as it was.
void SetUserVersion(sqlite::connection& conn);

// The one way into the server's SQLite databases: the metadata database metadata.sl3 and one roll
// database per conflict, all in one database folder. Holds the folder (resolved to a full path at
// construction) and the path of the SQLite shell, nothing else: every operation opens its own
// connection, works and closes it. No operation throws for a database failure; each writes one
// line to the message log and returns what it had produced.
//
// Owned through std::shared_ptr by the application, the CSV loader and the schedule maker.
class CDatabase : boost::noncopyable {
public:
    static constexpr const char* kMetadataFileName = "metadata.sl3";
    // How long an access, and the shell's import, waits for another process's lock before it
    // fails, unless the constructor is told otherwise.
    static constexpr int kBusyTimeoutMilliseconds = 3000;

    // Resolves and logs the folder and tests the metadata database, logging the outcome. The
    // object is usable whatever the test found.
    CDatabase(const std::string& sPathSqliteCmd, const std::string& sPathDatabase,
              int iBusyTimeoutMilliseconds = kBusyTimeoutMilliseconds);

    // The shell as the settings give it, not resolved.
    const std::string& GetPathSqliteCmd() const { return m_sPathSqliteCmd; }
    // How long an access waits for another process's lock.
    int BusyTimeoutMilliseconds() const { return m_iBusyTimeoutMilliseconds; }

    // The folder, "/" and the name; the name is taken as it stands (it may reach below the folder).
    // Every access refuses a file that symbolic links take out of the folder.
    std::string GetDatabaseFilePath(const std::string& sDatabaseName) const;

    // Why an import into the roll database cannot start: the file does not exist (an import never
    // creates one), or leads out of the database folder. Nothing when it may.
    std::optional<CImportRefusal> RollDatabaseRefusal(const std::string& sDatabaseName) const {
        return RollDatabaseRefusal(m_sPathDatabase, sDatabaseName);
    }
    // The same for a database folder given as a full path, without a database object.
    static std::optional<CImportRefusal> RollDatabaseRefusal(const std::string& sPathDatabase,
                                                             const std::string& sDatabaseName);

    // Tests the metadata database.
    bool CheckConnections() const;
    // Tests one database file with a trivial query and logs the outcome. Creates a missing file.
    bool CanConnected(const std::string& sPath) const;

    // The readers empty the vector first, then append one record per row in the order SQLite
    // delivers them. A failure (also a row that does not convert) ends the read: the records of the
    // rows before it stay, and one line is logged. They tell how the read ended. A conflict whose
    // database_file leads out of the database folder is left out, with one line that says so.
    EAccess GetConflicts(std::vector<std::shared_ptr<CDatabaseConflict>>& apConflict) const;
    EAccess GetHolidays(std::vector<std::shared_ptr<CDatabaseHolidays>>& apHolidays) const;
    EAccess GetSpecialDays(std::vector<std::shared_ptr<CDatabaseSpecialDay>>& apSpecialDay) const;
    EAccess GetConfig(std::vector<std::shared_ptr<CDatabaseConfig>>& apConfig) const;
    EAccess GetCsvDatabaseNames(
        std::vector<std::shared_ptr<CDatabaseCsvDatabaseName>>& apCsvDatabaseName) const;
    // sDatabaseFile is a roll database's file name inside the database folder.
    EAccess GetSchedule(const std::string& sDatabaseFile,
                        std::vector<std::shared_ptr<CDatabaseRollSchedule>>& apSchedule) const;
    EAccess GetRollConfig(const std::string& sDatabaseFile,
                          std::vector<std::shared_ptr<CDatabaseRollConfig>>& apConfig) const;

    // The highest display_index of the wall; 0 for an empty wall and after any failure. Tells how
    // the read ended through pAccess when given.
    int GetMaxDisplayIndex(const std::string& sDatabaseFile, EAccess* pAccess = nullptr) const;
    // Takes the poppies placed more than a year ago (UTC) off the wall; their dates stay. Tells
    // how the write ended.
    EAccess ExpirePoppies(const std::string& sDatabaseFile) const;

    // The same accesses to a roll database on the connection a session keeps (see CRollSession).
    EAccess GetSchedule(CRollSession& session,
                        std::vector<std::shared_ptr<CDatabaseRollSchedule>>& apSchedule) const;
    EAccess GetRollConfig(CRollSession& session,
                          std::vector<std::shared_ptr<CDatabaseRollConfig>>& apConfig) const;
    int GetMaxDisplayIndex(CRollSession& session, EAccess* pAccess = nullptr) const;
    EAccess ExpirePoppies(CRollSession& session) const;

    // Replaces the content of table sTableName of the roll database with the CSV file ("|"
    // separated, a header line naming its columns): the file's columns sCsvColNames are copied into
    // the table's columns sDestinationColNames. The sqlite3 shell reads the file into a staging
    // database of its own (see CStagingFile) and the server waits for it to end; then one short
    // transaction on the roll database replaces the table, checks that a nominal roll's ids are
    // unique integers, rebuilds the wall and raises its change counter, so that readers see the
    // old roll with the old wall or the new roll with the new wall. A nominal roll and its wall
    // are made ready in a copy of the roll database meanwhile where they can be, and the
    // transaction puts the copy's pages in place (see CPreparedRoll). The shell reads the file
    // through the source's descriptor (see CImportSource), never by a name that a link could
    // redirect. An import that fails or is withdrawn changes nothing; a failure logs "unable to
    // import csv file: " with sCsvFilePath. A roll database that RollDatabaseRefusal refuses fails
    // before the shell runs.
    // Defined beside the wall order, which it rebuilds.
    CImportResult ImportCsvFile(const std::string& sCsvFilePath, const std::string& sDatabaseName,
                                const std::string& sTableName, const std::string& sCsvColNames,
                                const std::string& sDestinationColNames,
                                const CImportSource& source = {}) const;

    // Replaces the whole schedule by the given rows (empty entries skipped) and raises the
    // 'schedule' change counter, in one transaction: readers see the old schedule or the new one,
    // and a failure at any statement, the commit included, leaves both as they were. Tells how the
    // write ended.
    EAccess
    InsertSchedule(const std::string& sDatabaseFile,
                   const std::vector<std::shared_ptr<CDatabaseRollSchedule>>& apSchedule) const;
    EAccess
    InsertSchedule(CRollSession& session,
                   const std::vector<std::shared_ptr<CDatabaseRollSchedule>>& apSchedule) const;

private:
    // The access every in-process operation goes through: opens a connection on sPath (creating a
    // missing file), waits up to the busy time-out for locks, sets the user version to 1 (a write
    // where it was not 1 yet), calls work(conn) and closes. Any std::exception on
    // the way is caught and logged as one line, sErrorPrefix followed by what(), and is not
    // rethrown; what work produced before it stays. Done when work ran to its end. When the
    // failure tells its cause, a second line says what to do about it.
    //
    // sErrorPrefix names the operation: "exception <operation>: " on the metadata database,
    // "exception <operation> " + file name + ": " on a roll database, whose path is
    // GetDatabaseFilePath(file name). Statements work makes must be destroyed before it returns.
    template <class Work>
    EAccess Access(const std::string& sPath, const std::string& sErrorPrefix, Work&& work) const;
    // The same on the connection a session keeps, opened as above at its first use; a failure
    // closes it, which rolls back whatever work had begun.
    EAccess Access(CRollSession& session, const std::string& sErrorPrefix,
                   const std::function<void(sqlite::connection&)>& work) const;
    // The connection an access works on.
    std::unique_ptr<sqlite::connection> Open(const std::string& sPath) const;
    // Runs work, catching and logging its failure as an access on sPath does.
    EAccess Guarded(const std::string& sPath, const std::string& sErrorPrefix,
                    const std::function<void()>& work) const;

    // The common body of the readers (defined beside them in Database.cpp): empties apRecord,
    // then appends convertRow(pRow) for every row of the select statement.
    template <class Record, class ConvertRow>
    EAccess
    ReadRecords(const std::string& sPath, const char* sSelect, const std::string& sErrorPrefix,
                std::vector<std::shared_ptr<Record>>& apRecord, ConvertRow convertRow) const;

    std::string GetMetadataFilePath() const { return GetDatabaseFilePath(kMetadataFileName); }

    // How the shell's part of an import ended: the rows staged, stopped, or failed for the reason
    // as logged and, when the cause is known, what to do about it.
    struct SStaging {
        enum class EEnd { Staged, Stopped, Failed };
        EEnd eEnd = EEnd::Failed;
        std::string sReason;
        std::string sFollowUp;
    };

    // Writes the import script and runs it in the sqlite3 shell against the staging database,
    // waiting for the shell to end; meanwhile it reports how much of the file the shell has read,
    // names a shell that makes no progress and ends one that makes none for too long, or at once
    // once stop is requested. Logs the command line first; when the shell fails, one more line
    // with its exit status and error text (also when it succeeded with warnings), when it cannot
    // start, the system's reason.
    SStaging StageCsvFile(const std::string& sStagingPath, const std::string& sCsvFilePath,
                          int iReadFd, const std::string& sTableName,
                          const std::string& sCsvColNames, const CImportSource& source) const;

    // Throws std::runtime_error for a file of the folder that leads out of it.
    void RefuseOutsideFolder(const std::string& sPath) const;

    // The transaction that takes the staged rows into the roll database; see ImportCsvFile.
    // pPreparation: for a nominal roll, its import through a copy of the roll database, begun
    // before the shell read the file.
    CImportResult ReplaceFromStaging(const std::string& sStagingPath,
                                     const std::string& sDatabaseName,
                                     const std::string& sTableName, const std::string& sCsvColNames,
                                     const std::string& sDestinationColNames,
                                     const std::function<bool()>& mayCommit,
                                     CRollPreparation* pPreparation) const;

    const std::string m_sPathSqliteCmd;
    const std::string m_sPathDatabase;
    const int m_iBusyTimeoutMilliseconds;
};

template <class Work>
EAccess CDatabase::Access(const std::string& sPath, const std::string& sErrorPrefix,
                          Work&& work) const {
    return Guarded(sPath, sErrorPrefix, [&] {
        const auto pConn = Open(sPath);
        std::forward<Work>(work)(*pConn);
        pConn->close();
    });
}
