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
        return Make(pRow, std::index_sequence_for<Column...>());
    }

    template <std::size_t... Index>
    static std::shared_ptr<Record> Make(const sqlite::row& pRow, std::index_sequence<Index...>) {
        // Inside braces the columns are read strictly left to right, so a row fails at its first
        // bad column, and the record is made only when all of them have converted.
        return std::shared_ptr<Record>(new Record{ReadColumn<Column>(pRow, Index)...});
    }
};

using Date = boost::gregorian::date;
using Time = boost::posix_time::time_duration;

} // namespace

bool IsBusy(const sqlite::sqlite_error& e) {
    const int iPrimary = e.code() & 0xff;
    return iPrimary == SQLITE_BUSY || iPrimary == SQLITE_LOCKED;
}

void SetUserVersion(sqlite::connection& conn) {
    bool bIsOne = false;
    {
        sqlite::query q_select(conn, "PRAGMA user_version");
        for (const sqlite::row pRow : q_select) {
            bIsOne = pRow.column<int>(0) == 1;
        }
    }
    if (!bIsOne) {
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
    CheckConnections();
}

std::string CDatabase::GetDatabaseFilePath(const std::string& sDatabaseName) const {
    return m_sPathDatabase + "/" + sDatabaseName;
}

std::optional<CImportRefusal> CDatabase::RollDatabaseRefusal(const std::string& sPathDatabase,
                                                             const std::string& sDatabaseName) {
    const std::string sPath = sPathDatabase + "/" + sDatabaseName;
    if (const auto sOutside = LeadsOutOfFolder(sPathDatabase, sPath)) {
        return CImportRefusal{*sOutside + "; the server imports only into databases inside it",
                              "make " + sDatabaseName + " a file of " + sPathDatabase +
                                  ", or correct database_name in csv_database_name"};
    }
    if (!FileKindAt(sPath, false)) {
        return CImportRefusal{"the roll database " + sPath +
                                  " does not exist; an import creates none",
                              "create it with: sqlite3 " + sPath + " < " + SchemaFile("roll.sql") +
                                  ", or correct database_name in csv_database_name"};
    }
    return std::nullopt;
}

void CDatabase::RefuseOutsideFolder(const std::string& sPath) const {
    if (const auto sOutside = LeadsOutOfFolder(m_sPathDatabase, sPath)) {
        throw std::runtime_error(*sOutside + "; the server uses only the databases inside it");
    }
}

bool CDatabase::CheckConnections() const {
    return CanConnected(GetMetadataFilePath());
}

bool CDatabase::CanConnected(const std::string& sPath) const {
    return EAccess::Done ==
           Access(sPath, "exception CanConnected database: ", [&sPath](sqlite::connection& conn) {
               sqlite::query q_select_now(conn, "SELECT datetime('now');");
               q_select_now.step();
               LogMessage(ELogLevel::Info, "Can connected to database: " + sPath);
           });
}

template <class Record, class ConvertRow>
EAccess CDatabase::ReadRecords(const std::string& sPath, const char* sSelect,
                               const std::string& sErrorPrefix,
                               std::vector<std::shared_ptr<Record>>& apRecord,
                               ConvertRow convertRow) const {
    // Before the database is touched: the vector ends empty also when the open fails.
    apRecord.clear();
    return Access(sPath, sErrorPrefix, [&](sqlite::connection& conn) {
        sqlite::query q_select(conn, sSelect);
        for (const sqlite::row pRow : q_select) {
            apRecord.push_back(convertRow(pRow));
        }
    });
}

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

EAccess CDatabase::GetConfig(std::vector<std::shared_ptr<CDatabaseConfig>>& apConfig) const {
    return ReadRecords(
        GetMetadataFilePath(), "select standard_time_begin, standard_time_end from config",
        "exception q_select config: ", apConfig, RowToRecord<CDatabaseConfig, Time, Time>());
}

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
    return ReadRecords(
        GetDatabaseFilePath(sDatabaseFile),
        "select display_date, time_begin, time_end, start_display_index from schedule",
        "exception q_select schedule " + sDatabaseFile + ": ", apSchedule,
        RowToRecord<CDatabaseRollSchedule, Date, Time, Time, int>());
}

EAccess
CDatabase::GetRollConfig(const std::string& sDatabaseFile,
                         std::vector<std::shared_ptr<CDatabaseRollConfig>>& apConfig) const {
    return ReadRecords(GetDatabaseFilePath(sDatabaseFile),
                       "select names_per_day_increment, name_time_delta_millisecond from config",
                       "exception q_select config " + sDatabaseFile + ": ", apConfig,
                       RowToRecord<CDatabaseRollConfig, int, int>());
}

int CDatabase::GetMaxDisplayIndex(const std::string& sDatabaseFile, EAccess* pAccess) const {
    int iMaxDisplayIndex = 0;
    const EAccess access = Access(
        GetDatabaseFilePath(sDatabaseFile), "exception q_select wall " + sDatabaseFile + ": ",
        [&iMaxDisplayIndex](sqlite::connection& conn) {
            sqlite::query q_select(conn, "select max(display_index) from wall");
            for (const sqlite::row pRow : q_select) {
                iMaxDisplayIndex = pRow.column<int>(0);
            }
        });
    if (pAccess != nullptr) {
        *pAccess = access;
    }
    return iMaxDisplayIndex;
}

EAccess CDatabase::ExpirePoppies(const std::string& sDatabaseFile) const {
    return Access(
        GetDatabaseFilePath(sDatabaseFile), "exception update wall " + sDatabaseFile + ": ",
        [](sqlite::connection& conn) {
            conn.exec("update wall set poppy_id = 0 where poppy_date < date('now', '-1 year');");
        });
}
