/*
 * Checks that writing a roll's schedule replaces all its rows and raises its change counter as one
 * unit, or leaves both as they were. The tests write through CDatabase and read the result back
 * with SQL of their own, so a mistake in the reader cannot hide one in the writer; a single test
 * uses both for a round trip. The failures are forced inside SQLite by a trigger, a renamed table
 * and a reader that holds a lock, and a second thread looks for half-written states.
 */
#include "DatabaseFolder.h"
#include "LogCapture.h"
#include "SqlFixture.h"
#include "database/Database.h"
#include "database/DateTimeText.h"
#include "sqlite/connection.h"
#include "sqlite/query.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <thread>

namespace {

constexpr const char* kRoll = "korvel_ww1.sl3";
// Gives one string per row in order of insertion. typeof() is included because the number and the
// text '31' would otherwise look the same.
constexpr const char* kScheduleRows =
    "select display_date || '|' || time_begin || '|' || time_end || '|' || start_display_index "
    "|| '|' || typeof(start_display_index) from schedule order by rowid";

using Schedule = std::vector<std::shared_ptr<CDatabaseRollSchedule>>;

// Parses its arguments, so a test can give short forms: "9:00" is stored as 09:00:00.
std::shared_ptr<CDatabaseRollSchedule> Row(const char* sDate, const char* sBegin, const char* sEnd,
                                           int iStart) {
    return std::make_shared<CDatabaseRollSchedule>(StringToDate(sDate), StringToTime(sBegin),
                                                   StringToTime(sEnd), iStart);
}

class DatabaseScheduleTest : public testing::Test {
protected:
    // Runs after the members are initialised, so m_sRoll is ready although it is declared further
    // down. The old row it adds shows whether a write replaced the table, and the locking test
    // needs it to fire its trigger.
    DatabaseScheduleTest() {
        RunSql(m_sRoll, "insert into schedule values ('2000-01-01', '08:00:00', '09:00:00', 3);");
    }

    std::vector<std::string> Rows() const { return SelectTexts(m_sRoll, kScheduleRows); }
    std::vector<std::string> ChangeId() const { return ChangeIds(m_sRoll, "schedule"); }

    // These three depend on each other in this order: the folder must exist before the roll is
    // added to it and before its path is given to the database.
    CDatabaseFolder m_folder;
    const std::string m_sRoll = m_folder.AddRoll(kRoll);
    const CDatabase m_database{"/usr/bin/sqlite3", m_folder.Path()};
};

// The cases run on one database, so each also proves that the rows of the one before are gone. A
// null entry is left out without ending the write, and an empty vector is a valid schedule that
// clears the table. Digits past the sixth are cut off: .1234567 becomes .123456.
TEST_F(DatabaseScheduleTest, ReplacesTheScheduleAndRaisesItsCounter) {
    struct Case {
        const char* sName;
        Schedule apSchedule;
        std::vector<std::string> asRows;
    };
    const Case cases[] = {
        {"rows in vector order",
         {Row("2027-03-02", "9:00", "17:00", 31), Row("2027-03-01", "10:00", "14:00", 1)},
         {"2027-03-02|09:00:00|17:00:00|31|integer", "2027-03-01|10:00:00|14:00:00|1|integer"}},
        {"an empty vector empties the table", {}, {}},
        {"empty entries are skipped",
         {nullptr, Row("2027-03-01", "9:00", "17:00", 5), nullptr},
         {"2027-03-01|09:00:00|17:00:00|5|integer"}},
        {"a negative start is stored as a negative integer",
         {Row("2027-03-01", "9:00", "17:00", -7)},
         {"2027-03-01|09:00:00|17:00:00|-7|integer"}},
        {"fractions of a second keep six digits",
         {Row("2027-03-01", "09:00:00.5", "17:00:00.1234567", 1)},
         {"2027-03-01|09:00:00.500000|17:00:00.123456|1|integer"}},
    };
    int iChangeId = 0;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        const CLogCapture log;
        m_database.InsertSchedule(kRoll, testCase.apSchedule);
        EXPECT_EQ(Rows(), testCase.asRows);
        // The counter goes up by one per call and not per row: after the second case, which writes
        // no rows, it is 2.
        EXPECT_EQ(ChangeId(), std::vector<std::string>{std::to_string(++iChangeId)});
        EXPECT_TRUE(log.Lines().empty());
    }
}

TEST_F(DatabaseScheduleTest, WhatItWritesReadsBackToTheSameValues) {
    // Values at the edges of the text format: a fraction, a negative time, hours past 24, a leap
    // day and a negative start index.
    const Schedule apSchedule{Row("2027-03-01", "09:00:00.25", "-00:30", 7),
                              Row("2028-02-29", "25:00", "26:00", -1)};
    m_database.InsertSchedule(kRoll, apSchedule);
    Schedule apRead;
    m_database.GetSchedule(kRoll, apRead);
    ASSERT_EQ(apRead.size(), apSchedule.size());
    for (std::size_t i = 0; i < apRead.size(); ++i) {
        EXPECT_EQ(apRead[i]->display_date, apSchedule[i]->display_date);
        EXPECT_EQ(apRead[i]->time_begin, apSchedule[i]->time_begin);
        EXPECT_EQ(apRead[i]->time_end, apSchedule[i]->time_end);
        EXPECT_EQ(apRead[i]->start_display_index, apSchedule[i]->start_display_index);
    }
}

// An update that matches no row is not an error in SQL, so the write succeeds without a log line.
// The counter row is not created either, which leaves observers of the counter without a signal.
TEST_F(DatabaseScheduleTest, WithoutAVersionRowTheScheduleIsStillReplaced) {
    RunSql(m_sRoll, "delete from version where table_name = 'schedule';");
    const CLogCapture log;
    m_database.InsertSchedule(kRoll, {Row("2027-03-01", "9:00", "17:00", 1)});
    EXPECT_EQ(Rows(), std::vector<std::string>{"2027-03-01|09:00:00|17:00:00|1|integer"});
    EXPECT_TRUE(ChangeId().empty());
    EXPECT_TRUE(log.Lines().empty());
}

// Both failures concern the version table and not the schedule. That the old row is still there
// and the new one is not shows that the exchange of rows is undone together with the failed
// counter.
TEST_F(DatabaseScheduleTest, AFailingStatementChangesNothing) {
    struct Case {
        const char* sName;
        const char* sSetup;
        std::vector<std::string> asLog; // "*" stands for the database folder
    };
    const Case cases[] = {
        {"the counter cannot be raised",
         "create trigger refuse before update on version begin select raise(abort, 'refused'); "
         "end;",
         {"exception insert schedule korvel_ww1.sl3: Abort due to constraint violation: "
          "refused"}},
        {"no version table",
         "alter table version rename to old_version;",
         {"exception insert schedule korvel_ww1.sl3: SQL error or missing database: no such "
          "table: version",
          "`korvel_ww1.sl3` in * has no table `version`; create it from `schema/roll.sql`"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        // A folder per case, since the setups damage the schema and a later case would otherwise
        // meet the trigger of an earlier one.
        const CDatabaseFolder folder;
        const std::string sRoll = folder.AddRoll(kRoll);
        RunSql(sRoll, "insert into schedule values ('2000-01-01', '08:00:00', '09:00:00', 3);");
        RunSql(sRoll, testCase.sSetup);
        const CDatabase database("/usr/bin/sqlite3", folder.Path());
        const CLogCapture log;
        database.InsertSchedule(kRoll, {Row("2027-03-01", "9:00", "17:00", 1)});
        EXPECT_EQ(SelectTexts(sRoll, kScheduleRows),
                  std::vector<std::string>{"2000-01-01|08:00:00|09:00:00|3|integer"});
        std::vector<std::string> asExpected = testCase.asLog;
        for (auto& sLine : asExpected) {
            // The folder's path is known at run time, so it is filled in here. Lines without the
            // placeholder stay as they are.
            if (const auto iFolder = sLine.find('*'); iFolder != std::string::npos) {
                sLine.replace(iFolder, 1, folder.Path());
            }
        }
        EXPECT_EQ(log.Lines(), asExpected);
    }
}

// Lets a trigger of the roll database open a read transaction on it from inside the schedule's
// own transaction: the reader then holds its lock until the test ends it, so the schedule's commit
// has to wait for it and runs into the busy time-out.
class ReaderDuringTheTransaction {
public:
    explicit ReaderDuringTheTransaction(const std::string& sPath) : m_sPath(sPath) {
        // The trigger can be created although this connection does not know the function: SQLite
        // looks it up when a statement that fires the trigger is prepared. From then on, deleting
        // from the schedule needs a connection that has it.
        RunSql(sPath, "create trigger take_reader_lock after delete on schedule "
                      "begin select take_reader_lock(); end;");
        // Set before the registration because Register passes this pointer on for every connection
        // opened afterwards.
        s_pInstance = this;
        // Makes SQLite call Register for new connections in the whole process, which is how the
        // function reaches the connection that CDatabase opens for itself. SQLite declares the
        // parameter without arguments, hence the cast.
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&Register));
    }
    ~ReaderDuringTheTransaction() {
        // Needed because the registration is global: connections opened by later tests would
        // otherwise still run Register.
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&Register));
        s_pInstance = nullptr;
    }
    ReaderDuringTheTransaction(const ReaderDuringTheTransaction&) = delete;
    ReaderDuringTheTransaction& operator=(const ReaderDuringTheTransaction&) = delete;

private:
    static int Register(sqlite3* pDb, char**, const void*) {
        return sqlite3_create_function(pDb, "take_reader_lock", 0, SQLITE_UTF8, s_pInstance,
                                       &TakeReaderLock, nullptr, nullptr);
    }
    static void TakeReaderLock(sqlite3_context* pContext, int, sqlite3_value**) {
        auto* pSelf = static_cast<ReaderDuringTheTransaction*>(sqlite3_user_data(pContext));
        // The trigger fires once per deleted row, but one reader is enough, so further calls
        // return at once.
        if (pSelf == nullptr || pSelf->m_reader) {
            return;
        }
        // SQLite calls this function from C code, through which an exception must not travel. It
        // is turned into an SQL error of the running statement instead.
        try {
            pSelf->m_reader = std::make_unique<sqlite::connection>(pSelf->m_sPath);
            // BEGIN alone takes no lock; the select does, and the open transaction keeps it after
            // the select has finished.
            pSelf->m_reader->exec("BEGIN; SELECT count(*) FROM schedule;");
        } catch (const std::exception& e) {
            sqlite3_result_error(pContext, e.what(), -1);
        }
    }

    static inline ReaderDuringTheTransaction* s_pInstance = nullptr;
    std::string m_sPath;
    std::unique_ptr<sqlite::connection> m_reader;
};

TEST_F(DatabaseScheduleTest, ACommitBlockedByAReaderPastTheTimeOutKeepsTheOldScheduleAndCounter) {
    const CLogCapture log;
    {
        // The inner scope ends the reader's transaction and the registration before the checks
        // below open connections of their own.
        const ReaderDuringTheTransaction reader(m_sRoll);
        m_database.InsertSchedule(kRoll, {Row("2027-03-01", "9:00", "17:00", 1)});
    }
    EXPECT_EQ(log.Lines(), std::vector<std::string>{
                               "exception insert schedule korvel_ww1.sl3: The database file is "
                               "locked: database is locked"});
    EXPECT_EQ(Rows(), std::vector<std::string>{"2000-01-01|08:00:00|09:00:00|3|integer"});
    EXPECT_EQ(ChangeId(), std::vector<std::string>{"0"});
}

TEST_F(DatabaseScheduleTest, AReaderSeesTheOldScheduleOrTheNewOneNeverAMixture) {
    // Each rewrite stamps all its rows with its own start index; a reader must never find two.
    constexpr int kRewrites = 40;
    constexpr int kRows = 366;
    std::atomic<bool> bDone{false};
    std::vector<std::string> asMixed;
    std::atomic<int> iReads{0};
    std::thread reader([&] {
        sqlite::connection conn(m_sRoll);
        conn.busy_timeout(10000);
        // Both counts come from one statement and so from one state of the table. Two separate
        // queries could straddle a commit and report a mixture that never existed.
        sqlite::query q_select(conn, "select count(distinct start_display_index) || '|' || "
                                     "count(*) from schedule");
        while (!bDone) {
            const std::string sStamps = (*q_select.begin()).column<std::string>(0);
            ++iReads;
            // "1|1" is the fixture's single old row and "1|366" a complete rewrite. "2|366" would
            // be two rewrites mixed, and "0|0" the gap between deleting and inserting, which
            // counts as a fault too.
            if (sStamps != "1|1" && sStamps != "1|" + std::to_string(kRows)) {
                asMixed.push_back(sStamps);
            }
        }
    });
    // Waits for the first read, so the rewrites do not finish before the other thread has begun.
    while (iReads == 0) {
        std::this_thread::yield();
    }
    for (int iRewrite = 1; iRewrite <= kRewrites; ++iRewrite) {
        Schedule apSchedule;
        for (int iDay = 0; iDay < kRows; ++iDay) {
            apSchedule.push_back(std::make_shared<CDatabaseRollSchedule>(
                AddDays(StringToDate("2027-01-01"), iDay), StringToTime("9:00"),
                StringToTime("17:00"), iRewrite));
        }
        m_database.InsertSchedule(kRoll, apSchedule);
    }
    bDone = true;
    // asMixed is a plain vector filled by the other thread, so it may be looked at only after the
    // join.
    reader.join();
    EXPECT_TRUE(asMixed.empty()) << asMixed.front();
    // Shows that all 40 rewrites were committed. Had the reader's locks made some fail, the check
    // for mixtures could pass with fewer writes than intended.
    EXPECT_EQ(ChangeId(), std::vector<std::string>{std::to_string(kRewrites)});
}

} // namespace
