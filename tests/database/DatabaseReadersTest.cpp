/*
 * Runs the database readers against real SQLite files and checks both what they return and what
 * they log. Setup SQL goes into a metadata or a roll database, a reader fills its vector, and the
 * records are compared as text joined with "|", next to the captured log lines. A common Reader
 * type lets tables of cases drive readers of different record types through one loop. The cases of
 * such a table share the fixture's databases, so their order matters: a setup works on whatever
 * the setups before it left behind. The remaining tests call CDatabase directly for the highest
 * display index, the expiry of poppies and the user_version.
 */
#include "DatabaseFolder.h"
#include "LogCapture.h"
#include "SqlFixture.h"
#include "database/Database.h"
#include "database/DatabaseIdentity.h"
#include "database/DateTimeText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <initializer_list>

namespace {

// Roll database that the fixture adds and the roll readers open. The name also ends the log prefix
// of the roll operations, as in "exception q_select config korvel_ww1.sl3: ", which sets them
// apart from the metadata config reader.
constexpr const char* kRollFile = "korvel_ww1.sl3";
// Expected tail of the log line when a column's text does not convert to a number. It turns up for
// ids such as 'abc', for the start index 2.5, which is not whole, and for the time 'nine', whose
// parts are read as numbers too.
constexpr const char* kBadNumber = "bad lexical cast: source type value could not be interpreted "
                                   "as target";

// Puts "|" between the fields and keeps empty ones, so a missing value stays visible at its place:
// 0, "", "x", "x.sl3" becomes "0||x|x.sl3".
std::string Join(std::initializer_list<std::string> asField) {
    std::string sText;
    for (const auto& sField : asField) {
        // Finds the first field by its address, not by its text or by sText being empty. A record
        // whose first field is empty therefore still gets its separator: "", "a" gives "|a" and
        // not "a".
        if (&sField != asField.begin()) {
            sText += "|";
        }
        sText += sField;
    }
    return sText;
}

// First of a set of overloads, one for each record type, from which KeepingItsVector picks by the
// type of the record. A new reader needs its overload here, above that template, and the order of
// the fields must match the expected strings in the cases.
std::string Text(const CDatabaseConflict& record) {
    return Join({std::to_string(record.id), record.name, record.csv_name, record.database_file});
}
std::string Text(const CDatabaseHolidays& record) {
    return Join({std::to_string(record.id), record.name, DateToString(record.value)});
}
// Dates and times go through the project's own text functions, so the expected strings show the
// normalised form and not what the setup stored: '06:00' comes out as 06:00:00 and '25:00:00.5' as
// 25:00:00.500000.
std::string Text(const CDatabaseSpecialDay& record) {
    return Join({std::to_string(record.id), record.name, DateToString(record.value),
                 TimeToString(record.time_begin), TimeToString(record.time_end)});
}
std::string Text(const CDatabaseConfig& record) {
    return Join({TimeToString(record.standard_time_begin), TimeToString(record.standard_time_end)});
}
std::string Text(const CDatabaseCsvDatabaseName& record) {
    return Join({record.csv_file_name, record.database_name, record.table_name,
                 record.csv_col_names, record.destination_col_names});
}
std::string Text(const CDatabaseRollSchedule& record) {
    return Join({DateToString(record.display_date), TimeToString(record.time_begin),
                 TimeToString(record.time_end), std::to_string(record.start_display_index)});
}
std::string Text(const CDatabaseRollConfig& record) {
    return Join({std::to_string(record.names_per_day_increment),
                 std::to_string(record.name_time_delta_millisecond)});
}

// One of the readers with a vector of its own, kept from call to call as a caller keeps it. Gives
// the vector's records as text after each call.
using Reader = std::function<std::vector<std::string>(const CDatabase&)>;

// Builds a Reader from a call that fills a vector of Record. The record type is named by the
// caller while the type of the callable is deduced, which lets the factories below pass a generic
// lambda.
template <class Record, class Read> Reader KeepingItsVector(Read read) {
    // Held by a shared pointer because std::function needs a copyable target: copies of one Reader
    // then go on using the same vector. It also lets the lambda, whose call operator is const,
    // change the vector's contents.
    auto apRecord = std::make_shared<std::vector<std::shared_ptr<Record>>>();
    return [apRecord, read](const CDatabase& database) {
        // The vector is handed over as the last call left it and is not cleared here, so emptying
        // it is up to the reader under test. Clearing it at this point would make the test of
        // exactly that behaviour meaningless.
        read(database, *apRecord);
        std::vector<std::string> asText;
        for (const auto& pRecord : *apRecord) {
            asText.push_back(Text(*pRecord));
        }
        return asText;
    };
}

// This and the factories after it are plain functions without arguments, so their addresses fit
// into case tables. A call returns a Reader with a new, empty vector; to watch a vector over two
// reads, keep the returned Reader and call it twice.
Reader Conflicts() {
    return KeepingItsVector<CDatabaseConflict>(
        [](const CDatabase& database, auto& apRecord) { database.GetConflicts(apRecord); });
}
Reader Holidays() {
    return KeepingItsVector<CDatabaseHolidays>(
        [](const CDatabase& database, auto& apRecord) { database.GetHolidays(apRecord); });
}
Reader SpecialDays() {
    return KeepingItsVector<CDatabaseSpecialDay>(
        [](const CDatabase& database, auto& apRecord) { database.GetSpecialDays(apRecord); });
}
Reader Config() {
    return KeepingItsVector<CDatabaseConfig>(
        [](const CDatabase& database, auto& apRecord) { database.GetConfig(apRecord); });
}
Reader CsvDatabaseNames() {
    return KeepingItsVector<CDatabaseCsvDatabaseName>(
        [](const CDatabase& database, auto& apRecord) { database.GetCsvDatabaseNames(apRecord); });
}
// The roll readers also need a file name. It is fixed to kRollFile here so that they have the same
// signature as the metadata readers.
Reader Schedule() {
    return KeepingItsVector<CDatabaseRollSchedule>([](const CDatabase& database, auto& apRecord) {
        database.GetSchedule(kRollFile, apRecord);
    });
}
Reader RollConfig() {
    return KeepingItsVector<CDatabaseRollConfig>([](const CDatabase& database, auto& apRecord) {
        database.GetRollConfig(kRollFile, apRecord);
    });
}

// A database folder with a metadata database and one roll database, made from the schema the
// server ships.
class DatabaseReadersTest : public testing::Test {
protected:
    // Has to stay the first member: the three strings below are initialised in order of
    // declaration by calling it. GoogleTest builds a new fixture for each test, so changes to the
    // tables do not carry over from one test to the next.
    CDatabaseFolder m_databases;
    const std::string m_sFolder = m_databases.Path();
    const std::string m_sMetadata = m_databases.MetadataPath();
    // Creates the roll database as a side effect of its initialiser, so the file exists before a
    // test body starts.
    const std::string m_sRoll = m_databases.AddRoll(kRollFile);
};

// One row of a reader table: the SQL to run first, then the records and the log lines that the
// read must give.
struct ReaderCase {
    const char* sCase;
    Reader (*makeReader)();
    bool bRoll; // the setup runs on the roll database, else on the metadata database
    const char* sSetup;
    std::vector<std::string> asRecord;
    // Expected log lines in order. An empty list is a check as well: the read must not log
    // anything.
    std::vector<std::string> asLog;
};

// Runs the cases one after another on the same two files. Setups therefore delete rows or drop a
// table where leftovers would disturb them: the conflicts case about paths starts with "delete
// from conflict" because the case before it left two rows.
void RunReaderCases(const std::string& sFolder, const std::string& sMetadata,
                    const std::string& sRoll, const std::vector<ReaderCase>& cases) {
    // One CDatabase serves all cases although their setups drop and recreate tables in between, so
    // a reader also has to cope with a schema that changed since the previous case.
    const CDatabase database("/usr/bin/sqlite3", sFolder);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCase);
        RunSql(testCase.bRoll ? sRoll : sMetadata, testCase.sSetup);
        // Created after the setup and anew for each case, so the lines compared below belong to
        // this one read.
        const CLogCapture log;
        // The factory is called per case, which gives a new vector. Records in the result can then
        // come from this read alone.
        EXPECT_EQ(testCase.makeReader()(database), testCase.asRecord);
        EXPECT_EQ(log.Lines(), testCase.asLog);
    }
}

// Conflict 2 is inserted before conflict 1 and still comes second, so the order is not that of
// insertion. In the tables recreated without column types, NULL and text numbers reach the
// conversion: a NULL id reads as 0, '12' as 12, and a NULL name as empty text. Times may be short
// or beyond a day: '9' gives 09:00:00, '9.5' gives 09:05:00 as the point separates hours and
// minutes there, and 25 hours are kept.
TEST_F(DatabaseReadersTest, EveryReaderConvertsItsColumnsInRowidOrder) {
    // A conflict whose database_file is refused is skipped with a log line while the read goes on:
    // of the four rows 'Up', 'Inside', 'Root' and 'None', the second is returned and the other
    // three are logged. The roll config case expects two records although it inserts one, because
    // a new roll database already holds the row 30|4000.
    RunReaderCases(
        m_sFolder, m_sMetadata, m_sRoll,
        {
            {"conflicts",
             Conflicts,
             false,
             "insert into conflict values (2, 'Second World War', 'korvel_ww2', "
             "'korvel_ww2.sl3'); insert into conflict values (1, 'First World War', 'korvel_ww1', "
             "'korvel_ww1.sl3');",
             {"1|First World War|korvel_ww1|korvel_ww1.sl3",
              "2|Second World War|korvel_ww2|korvel_ww2.sl3"},
             {}},
            {"conflicts with NULL and text numbers",
             Conflicts,
             false,
             "drop table conflict; create table conflict (id, name, csv_name, database_file); "
             "insert into conflict values (NULL, NULL, 'x', 'x.sl3'), ('12', 'Gedenkstätte', "
             "NULL, 'y.sl3');",
             {"0||x|x.sl3", "12|Gedenkstätte||y.sl3"},
             {}},
            {"conflicts whose database file leads out of the folder",
             Conflicts,
             false,
             "delete from conflict; insert into conflict values (1, 'Up', 'u', '../u.sl3'), "
             "(2, 'Inside', 'i', 'i.sl3'), (3, 'Root', 'r', '/tmp/r.sl3'), (4, 'None', 'n', '');",
             {"2|Inside|i|i.sl3"},
             {"CDatabase refused conflict Up: database_file must name a file inside the database "
              "folder",
              "CDatabase refused conflict Root: database_file must name a file inside the database "
              "folder",
              "CDatabase refused conflict None: database_file must name a file inside the database "
              "folder"}},
            {"holidays",
             Holidays,
             false,
             "insert into holidays values (1, 'New Year''s Day', '2027-01-01'), (2, 'Good "
             "Friday', '2027/3/26'), (3, NULL, '2027 Dec 25 00:00');",
             {"1|New Year's Day|2027-01-01", "2|Good Friday|2027-03-26", "3||2027-12-25"},
             {}},
            {"special days",
             SpecialDays,
             false,
             "insert into special_day values (1, 'Anzac Day', '2027-04-25', '06:00', "
             "'18:00:00'), (2, 'Remembrance Day', '2027-11-11', '10:30:00', '16'), (3, 'Vigil', "
             "'2027-12-24', '9.5', '25:00:00.5');",
             {"1|Anzac Day|2027-04-25|06:00:00|18:00:00",
              "2|Remembrance Day|2027-11-11|10:30:00|16:00:00",
              "3|Vigil|2027-12-24|09:05:00|25:00:00.500000"},
             {}},
            {"standard times",
             Config,
             false,
             "insert into config values ('09:00:00', '17:00:00'), ('9', '16:30');",
             {"09:00:00|17:00:00", "09:00:00|16:30:00"},
             {}},
            {"csv mapping",
             CsvDatabaseNames,
             false,
             "drop table csv_database_name; create table csv_database_name (csv_file_name, "
             "database_name, table_name, csv_col_names, destination_col_names); insert into "
             "csv_database_name values ('korvel_ww1_roll.csv', 'korvel_ww1.sl3', 'nominalroll', "
             "'ID, ServiceNumber', 'id, service_id'), ('x.csv', NULL, 't', '', 'a');",
             {"korvel_ww1_roll.csv|korvel_ww1.sl3|nominalroll|ID, ServiceNumber|id, service_id",
              "x.csv||t||a"},
             {}},
            {"schedule",
             Schedule,
             true,
             "insert into schedule values ('2027-03-01', '09:00:00', '17:00:00', 71), "
             "('2027-03-02', '10:00', '14:00:00.25', '-3'), ('2027-03-03 00:00:00', '9', '17', "
             "NULL);",
             {"2027-03-01|09:00:00|17:00:00|71", "2027-03-02|10:00:00|14:00:00.250000|-3",
              "2027-03-03|09:00:00|17:00:00|0"},
             {}},
            {"roll config",
             RollConfig,
             true,
             "insert into config values (NULL, '12');",
             {"30|4000", "0|12"},
             {}},
        });
}

// A value that cannot be converted stops the read, unlike a refused path, which just skips its
// row. With the ids 1, 'abc' and 3, record 1 is returned, the second row is logged and the third
// never appears, even though it is valid. The caller gets a shortened vector, and the log line is
// what tells it from a complete one.
TEST_F(DatabaseReadersTest, ARowThatFailsEndsTheReadKeepingTheRowsBeforeIt) {
    // The special day with a bad id and a NULL date pins the order of conversion: the log names
    // the number, so the id is converted before the date. Where a table or column is absent, a
    // second line follows that names the database, the folder and the schema script to use. The
    // cases that drop a table come last for that table, since no later setup puts it back.
    RunReaderCases(
        m_sFolder, m_sMetadata, m_sRoll,
        {
            {"a conflict id that is no number",
             Conflicts,
             false,
             "drop table conflict; create table conflict (id, name, csv_name, database_file); "
             "insert into conflict values (1, 'a', 'b', 'c'), ('abc', 'd', 'e', 'f'), (3, 'g', "
             "'h', 'i');",
             {"1|a|b|c"},
             {std::string("exception q_select conflict: ") + kBadNumber}},
            {"a holiday without a date",
             Holidays,
             false,
             "drop table holidays; create table holidays (id, name, value); insert into holidays "
             "values (1, 'x', '2027-01-01'), (2, 'y', NULL), (3, 'z', '2027-01-03');",
             {"1|x|2027-01-01"},
             {"exception q_select holidays: Day of month value is out of range 1..31"}},
            {"a holiday on a day that does not exist",
             Holidays,
             false,
             "delete from holidays; insert into holidays values (1, 'x', '2027-02-30');",
             {},
             {"exception q_select holidays: Day of month is not valid for year"}},
            {"a special day without an end",
             SpecialDays,
             false,
             "drop table special_day; create table special_day (id, name, value, time_begin, "
             "time_end); insert into special_day values (1, 'a', '2027-04-25', '06:00', '18:00'), "
             "(2, 'b', '2027-11-11', '10:30', NULL);",
             {"1|a|2027-04-25|06:00:00|18:00:00"},
             {"exception q_select special_day: basic_string::at: __n (which is 0) >= this->size() "
              "(which is 0)"}},
            {"a special day whose id and date are both bad fails at the id",
             SpecialDays,
             false,
             "delete from special_day; insert into special_day values ('abc', 'c', NULL, "
             "'10:00', '12:00');",
             {},
             {std::string("exception q_select special_day: ") + kBadNumber}},
            {"a standard time that is no time",
             Config,
             false,
             "insert into config values ('09:00', '17:00'), ('nine', '17:00');",
             {"09:00:00|17:00:00"},
             {std::string("exception q_select config: ") + kBadNumber}},
            {"no csv mapping table",
             CsvDatabaseNames,
             false,
             "drop table csv_database_name;",
             {},
             {"exception q_select CsvDatabaseName: SQL error or missing database: no such table: "
              "csv_database_name",
              "`metadata.sl3` in " + m_sFolder +
                  " has no table `csv_database_name`; create it from `schema/metadata.sql`"}},
            {"no column for the end of the day",
             Config,
             false,
             "drop table config; create table config (standard_time_begin);",
             {},
             {"exception q_select config: SQL error or missing database: no such column: "
              "standard_time_end",
              "a table of `metadata.sl3` in " + m_sFolder +
                  " has no column `standard_time_end`; add it as `schema/metadata.sql` defines "
                  "it"}},
            {"a schedule date that is no date",
             Schedule,
             true,
             "insert into schedule values ('2027-03-01', '09:00', '17:00', 1), ('2027-13-01', "
             "'09:00', '17:00', 31);",
             {"2027-03-01|09:00:00|17:00:00|1"},
             {"exception q_select schedule korvel_ww1.sl3: Month number is out of range 1..12"}},
            {"a start index that is no whole number",
             Schedule,
             true,
             "delete from schedule; insert into schedule values ('2027-03-01', '09:00', '17:00', "
             "2.5);",
             {},
             {std::string("exception q_select schedule korvel_ww1.sl3: ") + kBadNumber}},
            {"an increment that is no number",
             RollConfig,
             true,
             "insert into config values ('many', 4000);",
             {"30|4000"},
             {std::string("exception q_select config korvel_ww1.sl3: ") + kBadNumber}},
            {"no roll config table",
             RollConfig,
             true,
             "drop table config;",
             {},
             {"exception q_select config korvel_ww1.sl3: SQL error or missing database: no such "
              "table: config",
              "`korvel_ww1.sl3` in " + m_sFolder +
                  " has no table `config`; create it from `schema/roll.sql`"}},
        });
}

TEST_F(DatabaseReadersTest, EmptyTablesGiveNoRecordsAndNoLogLine) {
    // A new roll database comes with one config row, so its table has to be emptied by hand. The
    // other tables read here start out empty.
    RunSql(m_sRoll, "delete from config;");
    const CDatabase database("/usr/bin/sqlite3", m_sFolder);
    // The braced names become a list of function pointers, which works because the factories share
    // one signature.
    for (const auto makeReader :
         {Conflicts, Holidays, SpecialDays, Config, CsvDatabaseNames, Schedule, RollConfig}) {
        const CLogCapture log;
        EXPECT_TRUE(makeReader()(database).empty());
        // The streamed part is evaluated when the check fails, that is, when at least one line
        // exists, so front() is not called on an empty list.
        EXPECT_TRUE(log.Lines().empty()) << log.Lines().front();
    }
}

// Puts a single row into each table that is still empty, so that a successful read leaves exactly
// one record in the vector. The roll config needs no insert because its row is already there.
TEST_F(DatabaseReadersTest, TheVectorIsEmptiedFirstEvenWhenTheDatabaseCannotBeOpened) {
    RunSql(m_sMetadata,
           "insert into conflict values (1, 'First World War', 'korvel_ww1', 'korvel_ww1.sl3'); "
           "insert into holidays values (1, 'Christmas Day', '2027-12-25'); "
           "insert into special_day values (1, 'Anzac Day', '2027-04-25', '06:00', '18:00'); "
           "insert into config values ('09:00', '17:00'); "
           "insert into csv_database_name values ('a.csv', 'korvel_ww1.sl3', 'nominalroll', "
           "'ID', 'id');");
    RunSql(m_sRoll, "insert into schedule values ('2027-03-01', '09:00', '17:00', 1);");
    const CDatabase database("/usr/bin/sqlite3", m_sFolder);
    // Points at a folder that does not exist, so opening fails before a statement runs. The file
    // name alone would not do: in an existing folder SQLite creates a missing file.
    const CDatabase missing("/usr/bin/sqlite3", m_sFolder + "/missing");
    const std::string sCannotOpen =
        "Unable to open the database file: unable to open database file";
    const std::pair<Reader (*)(), std::string> cases[] = {
        {Conflicts, "exception q_select conflict: "},
        {Holidays, "exception q_select holidays: "},
        {SpecialDays, "exception q_select special_day: "},
        {Config, "exception q_select config: "},
        {CsvDatabaseNames, "exception q_select CsvDatabaseName: "},
        {Schedule, "exception q_select schedule korvel_ww1.sl3: "},
        {RollConfig, "exception q_select config korvel_ww1.sl3: "},
    };
    for (const auto& [makeReader, sPrefix] : cases) {
        SCOPED_TRACE(sPrefix);
        // Kept in a variable so that both reads below work on the same vector. Calling the factory
        // twice would start the second read with an empty vector and prove nothing.
        const Reader read = makeReader();
        // Makes sure that there is a record to remove. Without it a reader that returned nothing
        // from the good database would pass the emptiness check as well.
        ASSERT_EQ(read(database).size(), 1u);
        // Starts after the successful read, so the two expected lines come from the failing one:
        // first the exception, then the advice about the folder.
        const CLogCapture log;
        EXPECT_TRUE(read(missing).empty());
        EXPECT_EQ(log.Lines(),
                  (std::vector<std::string>{sPrefix + sCannotOpen,
                                            "the database folder `" + m_sFolder +
                                                "/missing` does not exist; create it, or correct "
                                                "PathDatabase in the settings file"}));
        // The advice is logged as an error too, not at a lower level than the exception it
        // explains.
        EXPECT_EQ(log.Levels(), (std::vector<ELogLevel>{ELogLevel::Error, ELogLevel::Error}));
    }
}

// Opening succeeds here because the folder exists and SQLite creates the file. The failure comes
// one step later, when the select finds no table, so the log speaks of a missing table and not of
// a file that cannot be opened.
TEST_F(DatabaseReadersTest, AMissingRollDatabaseIsCreatedEmptyAndItsReadFails) {
    const CDatabase database("/usr/bin/sqlite3", m_sFolder);
    const CLogCapture log;
    std::vector<std::shared_ptr<CDatabaseRollSchedule>> apSchedule;
    database.GetSchedule("korvel_ww3.sl3", apSchedule);
    // The new file stays behind after the failed read. Code that takes the existence of a roll
    // file as proof of its contents would be misled by it.
    EXPECT_TRUE(std::filesystem::exists(m_sFolder + "/korvel_ww3.sl3"));
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"exception q_select schedule korvel_ww3.sl3: SQL error or "
                                        "missing database: no such table: schedule",
                                        "`korvel_ww3.sl3` in " + m_sFolder +
                                            " has no table `schedule`; create it from "
                                            "`schema/roll.sql`"}));
}

// NULL positions are ignored: 3, 7 and NULL give 7. The result 0 has several causes, namely an
// empty wall, a wall with nothing but NULL positions, or a failed read, and the log alone tells a
// failure from the others.
TEST_F(DatabaseReadersTest, TheMaxDisplayIndexIsTheHighestPositionOrZero) {
    struct Case {
        const char* sCase;
        const char* sSetup;
        int iMaxDisplayIndex;
        std::vector<std::string> asLog;
    };
    const std::string sPrefix = "exception q_select wall korvel_ww1.sl3: ";
    const Case cases[] = {
        {"positions and a NULL",
         "insert into wall values (1, 3, NULL, NULL), (2, 7, 5, "
         "'2027-01-01'), (3, NULL, NULL, NULL);",
         7,
         {}},
        {"an empty wall", "", 0, {}},
        {"only NULL positions", "insert into wall values (1, NULL, NULL, NULL);", 0, {}},
        {"a position that is no number",
         "insert into wall values (1, 'abc', NULL, NULL);",
         0,
         {sPrefix + kBadNumber}},
        {"no wall table",
         "drop table wall;",
         0,
         {sPrefix + "SQL error or missing database: no such table: wall",
          "`korvel_ww1.sl3` in " + m_sFolder +
              " has no table `wall`; create it from `schema/roll.sql`"}},
    };
    const CDatabase database("/usr/bin/sqlite3", m_sFolder);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCase);
        // Recreates the table for each case, so these cases do not depend on their order.
        // display_index has no declared type and thus takes numbers, NULL and 'abc' as they are.
        // The setup is appended last, which is why "drop table wall" can undo the creation just
        // before it.
        RunSql(m_sRoll, std::string("drop table if exists wall; create table wall "
                                    "(nominalroll_id INTEGER PRIMARY KEY, display_index, "
                                    "poppy_id, poppy_date);") +
                            testCase.sSetup);
        const CLogCapture log;
        EXPECT_EQ(database.GetMaxDisplayIndex(kRollFile), testCase.iMaxDisplayIndex);
        EXPECT_EQ(log.Lines(), testCase.asLog);
    }
}

TEST_F(DatabaseReadersTest, PoppiesPlacedMoreThanAYearAgoExpireAndTheirDatesStay) {
    // The boundary as SQLite computes it today (UTC), so the test holds on any day.
    RunSql(m_sRoll, "insert into wall (nominalroll_id, display_index, poppy_id, poppy_date) values "
                    "(1, 1, 11, date('now', '-1 year', '-1 day')), "
                    "(2, 2, 12, date('now', '-1 year')), "
                    "(3, 3, 13, date('now', '-1 year', '+1 day')), "
                    "(4, 4, 14, NULL), "
                    "(5, 5, NULL, NULL), "
                    "(6, 6, 16, '2000-01-01 10:00:00'), "
                    "(7, 7, 17, date('now'));");
    // Taken before the expiry for comparison afterwards. quote() writes NULL as the word NULL and
    // puts text in quotes, so a date that turned into NULL or into an empty string would show up.
    const std::vector<std::string> asDate =
        SelectTexts(m_sRoll, "select quote(poppy_date) from wall order by nominalroll_id");
    const CDatabase database("/usr/bin/sqlite3", m_sFolder);
    const CLogCapture log;
    database.ExpirePoppies(kRollFile);
    // An expired poppy gets the id 0. Row 1, a day past the year, and row 6, from 2000 and with a
    // time of day, expire. Row 2, exactly one year old, stays, so the comparison is strict. Row 4
    // has no date and keeps its poppy, and row 5 keeps NULL and does not become 0.
    EXPECT_EQ(SelectTexts(m_sRoll, "select nominalroll_id || ':' || quote(poppy_id) from wall "
                                   "order by nominalroll_id"),
              (std::vector<std::string>{"1:0", "2:12", "3:13", "4:14", "5:NULL", "6:0", "7:17"}));
    EXPECT_EQ(SelectTexts(m_sRoll, "select quote(poppy_date) from wall order by nominalroll_id"),
              asDate);
    // Expiry does not raise the wall's counter in the version table, so code that watches
    // change_id gets no sign of it.
    EXPECT_EQ(SelectTexts(m_sRoll, "select table_name || ':' || change_id from version order by "
                                   "table_name"),
              (std::vector<std::string>{"schedule:0", "wall:0"}));
    EXPECT_TRUE(log.Lines().empty());

    // Expired once, the poppies leave the file as it is, so a snapshot need not be taken again.
    const CDatabaseIdentity expired = DatabaseIdentityOf(m_sRoll);
    // A run that finds nothing to expire still reports Done, so the result does not tell whether
    // poppies were changed.
    EXPECT_EQ(database.ExpirePoppies(kRollFile), EAccess::Done);
    EXPECT_EQ(DatabaseIdentityOf(m_sRoll).iChangeCounter, expired.iChangeCounter);
    EXPECT_EQ(SelectTexts(m_sRoll, "select nominalroll_id || ':' || quote(poppy_id) from wall "
                                   "order by nominalroll_id"),
              (std::vector<std::string>{"1:0", "2:12", "3:13", "4:14", "5:NULL", "6:0", "7:17"}));
}

// The return value is left aside here and the log is checked. The prefix says "update wall", where
// the readers' lines say "q_select", so the log shows which kind of access failed.
TEST_F(DatabaseReadersTest, ExpiringPoppiesWithoutAWallLogsTheFailure) {
    RunSql(m_sRoll, "drop table wall;");
    const CDatabase database("/usr/bin/sqlite3", m_sFolder);
    const CLogCapture log;
    database.ExpirePoppies(kRollFile);
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"exception update wall korvel_ww1.sl3: SQL error or "
                                        "missing database: no such table: wall",
                                        "`korvel_ww1.sl3` in " + m_sFolder +
                                            " has no table `wall`; create it from "
                                            "`schema/roll.sql`"}));
}

TEST_F(DatabaseReadersTest, EveryAccessLeavesAUserVersionOfOneAlsoWhenItsStatementFails) {
    // Makes the schedule reader in the table below fail at its select while the file itself can
    // still be opened.
    RunSql(m_sRoll, "drop table schedule;");
    const CDatabase database("/usr/bin/sqlite3", m_sFolder);
    struct Case {
        const char* sOperation;
        // Chooses the file whose user_version is set and checked. It has to be the one that the
        // access opens, or the 7 would remain.
        bool bRoll;
        std::function<void()> access;
    };
    const Case cases[] = {
        {"connection test", false, [&] { database.CheckConnections(); }},
        {"reader", false, [&] { Conflicts()(database); }},
        {"failing reader", true, [&] { Schedule()(database); }},
        {"roll reader", true, [&] { RollConfig()(database); }},
        {"max display index", true, [&] { database.GetMaxDisplayIndex(kRollFile); }},
        {"poppy expiry", true, [&] { database.ExpirePoppies(kRollFile); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sOperation);
        const std::string& sPath = testCase.bRoll ? m_sRoll : m_sMetadata;
        // Sets a value other than 1 before each access. The 1 found afterwards must then come from
        // this access and cannot be left over from the case before.
        RunSql(sPath, "pragma user_version = 7;");
        testCase.access();
        EXPECT_EQ(SelectTexts(sPath, "pragma user_version"), std::vector<std::string>{"1"});
    }
}

} // namespace
