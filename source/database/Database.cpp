/*
 * Runs the in-process reads and small writes on the metadata database and the roll databases. A
 * reader clears its vector and passes a select and a row converter to an access, which obtains a
 * connection, runs the work and turns an exception into a log line and an EAccess value. Metadata
 * reads open a connection per call, while roll database operations work on a session; their
 * overloads taking a file name make a session for that one call. Records appended before a failure
 * stay with the caller.
 */
#include "database/Database.h"

#include "database/ConflictRows.h"
#include "database/DatabaseNames.h"
#include "database/DateTimeText.h"
#include "database/ResolveFolder.h"
#include "database/SchemaFile.h"
#include "platform/FileKind.h"
#include "sqlite/query.h"

#include <sqlite3.h>

#include <cassert>
#include <cstddef>
#include <stdexcept>
#include <utility>

namespace {

// A column in the form a record keeps it. Dates and times of day are stored as text.
template <class Value> Value ReadColumn(const sqlite::row& pRow, unsigned iIndex);

template <> int ReadColumn<int>(const sqlite::row& pRow, unsigned iIndex) {
    return pRow.column<int>(iIndex);
}

template <> std::string ReadColumn<std::string>(const sqlite::row& pRow, unsigned iIndex) {
    return pRow.column<std::string>(iIndex);
}

// An exception from the text conversion passes through AppendRecords and ends the whole read at
// this row.
template <>
boost::gregorian::date ReadColumn<boost::gregorian::date>(const sqlite::row& pRow,
                                                          unsigned iIndex) {
    return StringToDate(pRow.column<std::string>(iIndex));
}

template <>
boost::posix_time::time_duration
ReadColumn<boost::posix_time::time_duration>(const sqlite::row& pRow, unsigned iIndex) {
    return StringToTime(pRow.column<std::string>(iIndex));
}

// Turns a row into a Record whose constructor takes the row's columns 0, 1, 2, ... read as the
// listed Column types.
template <class Record, class... Column> struct RowToRecord {
    std::shared_ptr<Record> operator()(const sqlite::row& pRow) const {
        // One index is made per listed type, so a type's place in the list is its column's place
        // in the select: with int, std::string, Date, column 0 is read as int, 1 as text and 2 as
        // a date. Whoever reorders a select must reorder the list with it.
        return Make(pRow, std::index_sequence_for<Column...>());
    }

    template <std::size_t... Index>
    static std::shared_ptr<Record> Make(const sqlite::row& pRow, std::index_sequence<Index...>) {
        // Inside braces the columns are read strictly left to right, so a row fails at its first
        // bad column, and the record is made only when all of them have converted.
        return std::shared_ptr<Record>(new Record{ReadColumn<Column>(pRow, Index)...});
    }
};

// Converts each row as it is stepped to, so a row that throws leaves the earlier records in the
// vector. The query is local, so its statement is gone before the access closes the connection.
template <class Record, class ConvertRow>
void AppendRecords(sqlite::connection& conn, const char* sSelect,
                   std::vector<std::shared_ptr<Record>>& apRecord, ConvertRow convertRow) {
    sqlite::query q_select(conn, sSelect);
    for (const sqlite::row pRow : q_select) {
        apRecord.push_back(convertRow(pRow));
    }
}

// The column order of this select and the next must match the type lists given to RowToRecord in
// GetSchedule and GetRollConfig.
constexpr const char* kSelectSchedule =
    "select display_date, time_begin, time_end, start_display_index from schedule";
constexpr const char* kSelectRollConfig =
    "select names_per_day_increment, name_time_delta_millisecond from config";

using Date = boost::gregorian::date;
using Time = boost::posix_time::time_duration;

} // namespace

bool IsBusy(const sqlite::sqlite_error& e) {
    // The low byte of an extended result code is its primary code: SQLITE_BUSY_SNAPSHOT is 517,
    // and 517 & 0xff is 5, SQLITE_BUSY.
    const int iPrimary = e.code() & 0xff;
    return iPrimary == SQLITE_BUSY || iPrimary == SQLITE_LOCKED;
}

void SetUserVersion(sqlite::connection& conn) {
    if (conn.main_pragma("user_version") != 1) {
        conn.exec("PRAGMA user_version = 1");
    }
}

CDatabase::CDatabase(const std::string& sPathSqliteCmd, const std::string& sPathDatabase,
                     int iBusyTimeoutMilliseconds)
    : m_sPathSqliteCmd(sPathSqliteCmd), m_sPathDatabase(ResolveFolder(sPathDatabase, "CDatabase")),
      m_iBusyTimeoutMilliseconds(iBusyTimeoutMilliseconds) {
    // Connections are opened on more than one thread (each used by one), which needs a library
    // built thread-safe.
    assert(sqlite3_threadsafe() != 0);
    // The result is not used: a failed test is logged and the object is constructed all the same.
    // The call needs the folder and the time-out, so it comes after the members are set.
    CheckConnections();
}

// Only joins: folder /srv/db and name a/roll.sl3 give /srv/db/a/roll.sl3. Whether the path leaves
// the folder is checked later, in Open or RollDatabaseRefusal.
std::string CDatabase::GetDatabaseFilePath(const std::string& sDatabaseName) const {
    return m_sPathDatabase + "/" + sDatabaseName;
}

// The folder test comes first, so a path that leads out is refused for that reason, whether or not
// a file exists there. Each refusal pairs the reason with what the operator can do about it.
std::optional<CImportRefusal> CDatabase::RollDatabaseRefusal(const std::string& sPathDatabase,
                                                             const std::string& sDatabaseName) {
    const std::string sPath = sPathDatabase + "/" + sDatabaseName;
    if (const auto sOutside = LeadsOutOfFolder(sPathDatabase, sPath)) {
        return CImportRefusal{*sOutside + "; the server imports only into databases inside it",
                              "make " + sDatabaseName + " a file of " + sPathDatabase +
                                  ", or correct database_name in csv_database_name"};
    }
    // Opening a connection creates a missing file, so a mistyped database_name has to be caught
    // before any open.
    if (!FileKindAt(sPath, false)) {
        return CImportRefusal{"the roll database " + sPath +
                                  " does not exist; an import creates none",
                              "create it with: sqlite3 " + sPath + " < " + SchemaFile("roll.sql") +
                                  ", or correct database_name in csv_database_name"};
    }
    return std::nullopt;
}

// Throws rather than returns, so that within an access the refusal takes the same way as other
// failures: Guarded logs it and answers Failed, not Busy.
void CDatabase::RefuseOutsideFolder(const std::string& sPath) const {
    if (const auto sOutside = LeadsOutOfFolder(m_sPathDatabase, sPath)) {
        throw std::runtime_error(*sOutside + "; the server uses only the databases inside it");
    }
}

bool CDatabase::CheckConnections() const {
    return CanConnected(GetMetadataFilePath());
}

// True only when the path was accepted, the connection opened, the user version was set and the
// query ran. Success is logged inside the work, a failure by Guarded.
bool CDatabase::CanConnected(const std::string& sPath) const {
    return EAccess::Done ==
           Access(sPath, "exception CanConnected database: ", [&sPath](sqlite::connection& conn) {
               sqlite::query q_select_now(conn, "SELECT datetime('now');");
               q_select_now.step();
               LogMessage(ELogLevel::Info, "Can connected to database: " + sPath);
           });
}

// The order matters: a path out of the folder is refused before SQLite could create a file there,
// and the time-out is in force before SetUserVersion, which may meet another connection's lock. If
// a later step throws, the unique_ptr disposes of the connection.
std::unique_ptr<sqlite::connection> CDatabase::Open(const std::string& sPath) const {
    RefuseOutsideFolder(sPath);
    auto pConn = std::make_unique<sqlite::connection>(sPath);
    pConn->busy_timeout(m_iBusyTimeoutMilliseconds);
    SetUserVersion(*pConn);
    return pConn;
}

// An sqlite_error is handled apart because it carries a code, from which come the advice and the
// choice between Busy and Failed: a held lock gives Busy, a missing table Failed. Other
// std::exceptions, such as a refused path, give Failed without advice.
EAccess CDatabase::Guarded(const std::string& sPath, const std::string& sErrorPrefix,
                           const std::function<void()>& work) const {
    try {
        work();
        return EAccess::Done;
    } catch (const sqlite::sqlite_error& e) {
        LogMessage(ELogLevel::Error, sErrorPrefix + e.what());
        LogAdvice(ELogLevel::Error, AdviceAfterFailure(sPath, e));
        return IsBusy(e) ? EAccess::Busy : EAccess::Failed;
    } catch (const std::exception& e) {
        LogMessage(ELogLevel::Error, sErrorPrefix + e.what());
        return EAccess::Failed;
    }
}

EAccess CDatabase::Access(CRollSession& session, const std::string& sErrorPrefix,
                          const std::function<void(sqlite::connection&)>& work) const {
    const std::string sPath = GetDatabaseFilePath(session.DatabaseFile());
    // The session gets the means to open rather than a connection, and uses it inside Guarded, so
    // a failed open is logged and reported like a failed statement.
    const EAccess access = Guarded(sPath, sErrorPrefix,
                                   [&] { work(session.Connection([&] { return Open(sPath); })); });
    // Busy closes the session too; its next access then goes through Open again, with the path
    // checked anew.
    if (access != EAccess::Done) {
        session.Close();
    }
    return access;
}

template <class Record, class ConvertRow>
EAccess CDatabase::ReadRecords(const std::string& sPath, const char* sSelect,
                               const std::string& sErrorPrefix,
                               std::vector<std::shared_ptr<Record>>& apRecord,
                               ConvertRow convertRow) const {
    // Before the database is touched: the vector ends empty also when the open fails.
    apRecord.clear();
    // Capturing by reference is sound because Access runs the work before it returns.
    return Access(sPath, sErrorPrefix, [&](sqlite::connection& conn) {
        AppendRecords(conn, sSelect, apRecord, convertRow);
    });
}

// Does not use ReadRecords, since a row here has two possible destinations. A refused row is
// logged and does not end the read, so the result can be Done with fewer records than the table
// has rows.
EAccess CDatabase::GetConflicts(std::vector<std::shared_ptr<CDatabaseConflict>>& apConflict) const {
    apConflict.clear();
    return Access(GetMetadataFilePath(),
                  "exception q_select conflict: ", [&apConflict](sqlite::connection& conn) {
                      ReadConflictRows(
                          conn,
                          [&apConflict](std::shared_ptr<CDatabaseConflict> pConflict) {
                              apConflict.push_back(std::move(pConflict));
                          },
                          [](const CDatabaseConflict& refused) {
                              LogMessage(ELogLevel::Error, "CDatabase refused conflict " +
                                                               refused.name + ": " +
                                                               kConflictOutsideFolder);
                          });
                  });
}

EAccess CDatabase::GetHolidays(std::vector<std::shared_ptr<CDatabaseHolidays>>& apHolidays) const {
    return ReadRecords(GetMetadataFilePath(), "select id, name, value from holidays",
                       "exception q_select holidays: ", apHolidays,
                       RowToRecord<CDatabaseHolidays, int, std::string, Date>());
}

EAccess
CDatabase::GetSpecialDays(std::vector<std::shared_ptr<CDatabaseSpecialDay>>& apSpecialDay) const {
    return ReadRecords(GetMetadataFilePath(),
                       "select id, name, value, time_begin, time_end from special_day",
                       "exception q_select special_day: ", apSpecialDay,
                       RowToRecord<CDatabaseSpecialDay, int, std::string, Date, Time, Time>());
}

// Reads the config table of the metadata database; a roll database has its own config table with
// other columns, read by GetRollConfig.
EAccess CDatabase::GetConfig(std::vector<std::shared_ptr<CDatabaseConfig>>& apConfig) const {
    return ReadRecords(
        GetMetadataFilePath(), "select standard_time_begin, standard_time_end from config",
        "exception q_select config: ", apConfig, RowToRecord<CDatabaseConfig, Time, Time>());
}

// All five columns are text, so the compiler cannot notice two that are swapped: the select must
// keep the order in which the record's constructor takes them.
EAccess CDatabase::GetCsvDatabaseNames(
    std::vector<std::shared_ptr<CDatabaseCsvDatabaseName>>& apCsvDatabaseName) const {
    return ReadRecords(GetMetadataFilePath(),
                       "select csv_file_name, database_name, table_name, csv_col_names, "
                       "destination_col_names from csv_database_name",
                       "exception q_select CsvDatabaseName: ", apCsvDatabaseName,
                       RowToRecord<CDatabaseCsvDatabaseName, std::string, std::string, std::string,
                                   std::string, std::string>());
}

EAccess
CDatabase::GetSchedule(const std::string& sDatabaseFile,
                       std::vector<std::shared_ptr<CDatabaseRollSchedule>>& apSchedule) const {
    // Serves this one call; a caller with several accesses to the same roll database can pass its
    // own session and keep one connection.
    CRollSession session(sDatabaseFile);
    return GetSchedule(session, apSchedule);
}

EAccess
CDatabase::GetSchedule(CRollSession& session,
                       std::vector<std::shared_ptr<CDatabaseRollSchedule>>& apSchedule) const {
    apSchedule.clear();
    return Access(session, "exception q_select schedule " + session.DatabaseFile() + ": ",
                  [&apSchedule](sqlite::connection& conn) {
                      AppendRecords(conn, kSelectSchedule, apSchedule,
                                    RowToRecord<CDatabaseRollSchedule, Date, Time, Time, int>());
                  });
}

EAccess
CDatabase::GetRollConfig(const std::string& sDatabaseFile,
                         std::vector<std::shared_ptr<CDatabaseRollConfig>>& apConfig) const {
    CRollSession session(sDatabaseFile);
    return GetRollConfig(session, apConfig);
}

EAccess
CDatabase::GetRollConfig(CRollSession& session,
                         std::vector<std::shared_ptr<CDatabaseRollConfig>>& apConfig) const {
    apConfig.clear();
    return Access(session, "exception q_select config " + session.DatabaseFile() + ": ",
                  [&apConfig](sqlite::connection& conn) {
                      AppendRecords(conn, kSelectRollConfig, apConfig,
                                    RowToRecord<CDatabaseRollConfig, int, int>());
                  });
}

int CDatabase::GetMaxDisplayIndex(const std::string& sDatabaseFile, EAccess* pAccess) const {
    CRollSession session(sDatabaseFile);
    return GetMaxDisplayIndex(session, pAccess);
}

int CDatabase::GetMaxDisplayIndex(CRollSession& session, EAccess* pAccess) const {
    // Stays 0 when the access fails before a row is read.
    int iMaxDisplayIndex = 0;
    const EAccess access =
        Access(session, "exception q_select wall " + session.DatabaseFile() + ": ",
               [&iMaxDisplayIndex](sqlite::connection& conn) {
                   // An aggregate without "group by" delivers one row even for an empty wall, its
                   // value then NULL, which SQLite converts to 0 when read as an integer.
                   sqlite::query q_select(conn, "select max(display_index) from wall");
                   for (const sqlite::row pRow : q_select) {
                       iMaxDisplayIndex = pRow.column<int>(0);
                   }
               });
    // An empty wall and a failure both give 0, so a caller that must tell them apart has to pass
    // pAccess.
    if (pAccess != nullptr) {
        *pAccess = access;
    }
    return iMaxDisplayIndex;
}

EAccess CDatabase::ExpirePoppies(const std::string& sDatabaseFile) const {
    CRollSession session(sDatabaseFile);
    return ExpirePoppies(session);
}

EAccess CDatabase::ExpirePoppies(CRollSession& session) const {
    // The limit is a UTC day as YYYY-MM-DD text: on 2024-05-10 it is 2023-05-10, so a poppy dated
    // 2023-05-09 goes and one dated 2023-05-10 stays. A row whose poppy_date is NULL does not
    // match. "is not 0" also matches a NULL poppy_id, which "<> 0" would pass over.
    return Access(session, "exception update wall " + session.DatabaseFile() + ": ",
                  [](sqlite::connection& conn) {
                      // A poppy expired already is left alone: rewriting it would rewrite the wall,
                      // and change the database's file, at every pass for nothing.
                      conn.exec(
                          "update wall set poppy_id = 0 where poppy_date < date('now', '-1 year') "
                          "and poppy_id is not 0;");
                  });
}
