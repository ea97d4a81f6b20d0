/*
 * Runs the schedule maker on SQLite databases in a folder of the test's own and checks the rows,
 * the change counter and the log lines it leaves. The maker does its work in its constructor, so a
 * test first fills the databases, then builds a maker with a chosen clock, and afterwards reads
 * the roll database back with SQL. The expected start indexes move on by the configured increment
 * for each day that is no holiday, wrap at the wall size and continue from a stored row where one
 * exists. A run that meets a lock, an unreadable wall or a schedule lying wholly in the future
 * must leave the rows and the counter as they were.
 */
#include "schedule/ScheduleMaker.h"
#include "DatabaseFolder.h"
#include "LogCapture.h"
#include "SqlFixture.h"
#include "database/Database.h"
#include "database/DateTimeText.h"
#include "platform/ProcessRunner.h"

#include <gtest/gtest.h>

#include "sqlite/connection.h"

#include <filesystem>
#include <memory>

namespace {

// The expected log lines spell this name out in full, so a change here has to be made in those
// strings too.
constexpr const char* kRoll = "korvel_ww1.sl3";
// How long a lock holds up the test before the read gives up.
constexpr int kShortBusyTimeout = 100;
// Joins each row into one text such as 2014-09-29|09:00:00|17:00:00|71, so that a whole row is
// compared at once. Ordering by rowid shows the rows in the order they were inserted, which means
// the tests also check that the maker writes them by date.
constexpr const char* kScheduleRows =
    "select display_date || '|' || time_begin || '|' || time_end || '|' || start_display_index "
    "from schedule order by rowid";

// The date is parsed once and captured by value, so the clock gives the same day however often the
// maker asks and the result does not depend on the day the test runs.
CScheduleMaker::TodayClock Today(const char* sDate) {
    const auto dtToday = StringToDate(sDate);
    return [dtToday] { return dtToday; };
}

// A metadata database with the standard day 09:00 to 17:00 and one conflict whose wall holds
// iWallSize names.
class ScheduleMakerTest : public testing::Test {
protected:
    // Runs before each test on a fixture object of its own, so rows and counters do not carry over
    // from one test to the next.
    void SetUp() override {
        // The times are stored without a leading zero or seconds, while the schedule rows are
        // expected as 09:00:00 and 17:00:00, so each computed row also checks that the maker
        // normalises them.
        RunSql(m_folder.MetadataPath(), "insert into config values ('9:00', '17:00');");
        // The wall has no names until a test calls FillWall; the test of the empty wall relies on
        // this.
        m_folder.AddConflict(kRoll);
    }

    // True when the maker put a schedule off.
    bool Make(const char* sToday, int iDays = 366) { return MakeAndTell(sToday, iDays).first; }

    // Whether the maker put a schedule off, and what for which database.
    std::pair<bool, std::vector<CScheduleMaker::CPutOff>> MakeAndTell(const char* sToday,
                                                                      int iDays = 366) {
        // The short timeout matters to the tests that hold a lock: the maker gives up after a
        // brief wait, so they stay quick.
        const auto pDatabase =
            std::make_shared<CDatabase>("/usr/bin/sqlite3", m_folder.Path(), kShortBusyTimeout);
        // Building the maker is the run itself. The two calls after it merely report how that run
        // ended.
        const CScheduleMaker maker(pDatabase, iDays, Today(sToday));
        return {maker.IsPutOff(), maker.PutOff()};
    }

    std::vector<std::string> Rows() const { return SelectTexts(Roll(), kScheduleRows); }
    // The counter goes up by one with each schedule written and stays put when the old one is
    // kept, so it tells a rewrite with equal rows from no write at all.
    std::vector<std::string> ChangeId() const { return ChangeIds(Roll(), "schedule"); }
    std::string Roll() const { return m_folder.RollPath(kRoll); }

    CDatabaseFolder m_folder;
};

// The stored row of 27 September starts at 41. Leaving the 27th adds 30, leaving the holiday on
// the 28th adds nothing, so the 29th starts at 71. The 30th would start at 101, which wraps to 1
// on a wall of 100. The special day changes the hours of its row but not the rotation.
TEST_F(ScheduleMakerTest, ContinuesTheRotationFromTheStoredSchedule) {
    RunSql(m_folder.MetadataPath(),
           "insert into holidays (name, value) values ('Remembrance', '2014-09-28');"
           "insert into special_day (name, value, time_begin, time_end) "
           "values ('Open day', '2014-09-30', '10:00', '14:00');");
    m_folder.FillWall(kRoll, 100);
    RunSql(Roll(), "update config set names_per_day_increment = 30;"
                   "insert into schedule values ('2014-09-26', '09:00:00', '17:00:00', 11);"
                   "insert into schedule values ('2014-09-27', '09:00:00', '17:00:00', 41);");
    const CLogCapture log;

    Make("2014-09-29");

    const auto asRows = Rows();
    // The holiday lies before today, so it takes no row from the horizon of 366 days.
    ASSERT_EQ(asRows.size(), 366u);
    EXPECT_EQ(asRows[0], "2014-09-29|09:00:00|17:00:00|71");
    EXPECT_EQ(asRows[1], "2014-09-30|10:00:00|14:00:00|1");
    // The special day moves the rotation like an ordinary day: 1 + 30 = 31.
    EXPECT_EQ(asRows[2], "2014-10-01|09:00:00|17:00:00|31");
    // Day k after today starts at (70 + 30 k) mod 100, plus one.
    EXPECT_EQ(asRows.back(), "2015-09-29|09:00:00|17:00:00|21");
    EXPECT_EQ(ChangeId(), std::vector<std::string>{"1"});
    // The begin line is searched for anywhere in the log, while the end line has to be the very
    // last one.
    const auto asLines = log.Lines();
    EXPECT_NE(std::find(asLines.begin(), asLines.end(), "begin UpdateSChedule:korvel_ww1.sl3"),
              asLines.end());
    EXPECT_EQ(asLines.back(), "end UpdateSChedule:korvel_ww1.sl3");
}

// Each case runs the maker twice on the same stored row: first while a second connection holds a
// database, then after it has let go. The first run must report why it was put off and change
// nothing, and the second must give the schedule that an undisturbed run would have given.
TEST_F(ScheduleMakerTest, AScheduleStaysAsItWasWhenABusyDatabaseCutsItsReadOrItsWriteShort) {
    struct Case {
        const char* sCondition;
        bool bMetadata;    // the metadata database is held rather than the roll database
        const char* sHold; // how a display client holds it
        const char* sLine;
        CScheduleMaker::CPutOff putOff; // as told to whoever shows the server's health
    };
    const char* sHeld =
        "another program held it locked, so the schedule was not computed; the old one stands";
    // BEGIN EXCLUSIVE keeps other connections from reading, so the first two cases fail at the
    // maker's reads. A plain BEGIN takes no lock by itself; the SELECT after it takes a shared
    // one, which the open transaction keeps until it ends.
    const Case cases[] = {
        {"the roll database held",
         false,
         "BEGIN EXCLUSIVE",
         "schedule kept as it was: korvel_ww1.sl3 is busy; it is computed again within a minute",
         {kRoll, sHeld}},
        {"the metadata database held",
         true,
         "BEGIN EXCLUSIVE",
         "schedules kept as they were: metadata.sl3 is busy; they are computed again within a "
         "minute",
         {"metadata.sl3", sHeld}},
        // The maker reads alongside the reader, but cannot commit the schedule it wrote.
        {"a read transaction across the write",
         false,
         "BEGIN; SELECT count(*) FROM schedule",
         "schedule kept as it was: korvel_ww1.sl3 could not be written; it is written again "
         "within a minute",
         {kRoll, "its schedule could not be written; the old one stands"}},
    };
    // This stands outside the loop because the metadata database is shared by all cases. With the
    // 28th a holiday, a single step separates the stored 41 from today's 71.
    RunSql(m_folder.MetadataPath(),
           "insert into holidays (name, value) values ('Remembrance', '2014-09-28');");
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        // The roll database is carried from case to case, so the wall and the 366 rows of the case
        // before are cleared first. The wrap at 100 needs a wall of exactly 100 names.
        RunSql(Roll(), "delete from wall; delete from schedule;");
        m_folder.FillWall(kRoll, 100);
        RunSql(Roll(), "update config set names_per_day_increment = 30;"
                       "insert into schedule values ('2014-09-27', '09:00:00', '17:00:00', 41);");
        const auto asStored = Rows();
        // The second run of each case raises the counter, so its value differs from case to case
        // and is compared with the value before the run, not with a fixed number.
        const auto asStoredChangeId = ChangeId();
        {
            // The lock lasts as long as this connection. The inner block closes it, which ends its
            // open transaction before the rows are read and the maker runs again.
            sqlite::connection display(testCase.bMetadata ? m_folder.MetadataPath() : Roll());
            display.exec(testCase.sHold);
            const CLogCapture log;
            const auto [bPutOff, aPutOff] = MakeAndTell("2014-09-29");
            EXPECT_TRUE(bPutOff);
            EXPECT_EQ(aPutOff, std::vector<CScheduleMaker::CPutOff>{testCase.putOff});
            EXPECT_TRUE(log.HasLineStartingWith(testCase.sLine));
        }
        EXPECT_EQ(Rows(), asStored);
        // An unchanged counter shows that the run put off did not write the schedule, not even
        // with the same rows.
        EXPECT_EQ(ChangeId(), asStoredChangeId);

        // Once the display lets go, the rotation goes on from the stored row.
        EXPECT_EQ(MakeAndTell("2014-09-29"),
                  (std::pair{false, std::vector<CScheduleMaker::CPutOff>{}}));
        const auto asRows = Rows();
        ASSERT_EQ(asRows.size(), 366u);
        EXPECT_EQ(asRows[0], "2014-09-29|09:00:00|17:00:00|71");
        EXPECT_EQ(asRows[1], "2014-09-30|09:00:00|17:00:00|1");
        EXPECT_EQ(asRows[2], "2014-10-01|09:00:00|17:00:00|31");
    }
}

// Here the lock is held by another process, so the maker meets it through the operating system's
// file locks as it would with a real display client. The expired poppy on the wall shows that a
// run put off leaves the wall alone as well as the schedule.
TEST_F(ScheduleMakerTest, AnotherProgramsLockMetByTheReadsOrTheWriteKeepsTheOldScheduleAndPoppies) {
    struct Case {
        const char* sCondition;
        const char* sHold; // what a display client, a process of its own, holds the roll with
        const char* sLine;
    };
    // BEGIN EXCLUSIVE already stops the reads. BEGIN IMMEDIATE reserves the right to write but
    // still lets others read, so the maker gets through its reads and fails when it writes, which
    // gives the other message.
    const Case cases[] = {
        {"a write lock the reads meet", "BEGIN EXCLUSIVE;",
         "schedule kept as it was: korvel_ww1.sl3 is busy; it is computed again within a minute"},
        {"a write begun, which the reads pass and the write meets",
         "BEGIN IMMEDIATE; UPDATE config SET name_time_delta_millisecond = 4000;",
         "schedule kept as it was: korvel_ww1.sl3 could not be written; it is written again "
         "within a minute"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        RunSql(Roll(), "delete from wall; delete from schedule;");
        m_folder.FillWall(kRoll, 100);
        // The poppy's date is long past, so any run that completes resets poppy_id from 7 to 0. A
        // 7 that is still there proves that the run changed nothing on the wall.
        RunSql(Roll(), "update config set names_per_day_increment = 30;"
                       "update wall set poppy_id = 7, poppy_date = '2000-01-01' "
                       "where nominalroll_id = 1;"
                       "insert into schedule values ('2014-09-27', '09:00:00', '17:00:00', 41);");
        const auto asStored = Rows();
        const auto asStoredChangeId = ChangeId();
        CChildProcess display({"/usr/bin/sqlite3", Roll()}, CChildProcess::EStreams::Pipes);
        // The shell works through its input in order, so the word printed after the SQL tells the
        // test that the lock is in place. Without this handshake the maker could run before the
        // lock is taken.
        ASSERT_TRUE(display.Write(std::string(testCase.sHold) + "\n.print held\n"));
        ASSERT_EQ(display.ReadLine(), "held");
        {
            const CLogCapture log;
            EXPECT_TRUE(Make("2014-09-29"));
            EXPECT_TRUE(log.HasLineStartingWith(testCase.sLine));
            // A run that is put off ends with its reason and has no end line.
            EXPECT_FALSE(log.HasLineStartingWith("end UpdateSChedule:"));
        }
        // The rollback also undoes the UPDATE of the second case, so the display leaves no change
        // of its own in the roll's config.
        ASSERT_TRUE(display.Write("ROLLBACK;\n"));
        // The shell has to be gone before the rows are read, because an exclusive lock would stop
        // these reads too.
        EXPECT_EQ(display.Wait().Describe(), "exit code 0");
        EXPECT_EQ(Rows(), asStored);
        EXPECT_EQ(ChangeId(), asStoredChangeId);
        EXPECT_EQ(SelectTexts(Roll(), "select poppy_id from wall where nominalroll_id = 1"),
                  std::vector<std::string>{"7"});

        // Once the display lets go, the rotation goes on from the stored row (two days of 30
        // names on from place 41, round a wall of 100) and the poppy expires.
        EXPECT_FALSE(Make("2014-09-29"));
        const auto asRows = Rows();
        ASSERT_EQ(asRows.size(), 366u);
        EXPECT_EQ(asRows[0], "2014-09-29|09:00:00|17:00:00|1");
        EXPECT_EQ(SelectTexts(Roll(), "select poppy_id from wall where nominalroll_id = 1"),
                  std::vector<std::string>{"0"});
    }
}

// The schedule is kept as long as its first row lies after today, and the boundary is exact: on 4
// October the rows starting on the 5th stay, on the 5th itself they are computed anew. This
// protects the rotation from a clock that is wrong for a while.
TEST_F(ScheduleMakerTest, AScheduleThatLiesWhollyAfterTodayIsKeptUntilItsFirstDay) {
    m_folder.FillWall(kRoll, 100);
    RunSql(Roll(), "update config set names_per_day_increment = 30;"
                   "insert into schedule values ('2014-10-05', '09:00:00', '17:00:00', 41), "
                   "('2014-10-06', '09:00:00', '17:00:00', 71);");
    struct Case {
        const char* sCondition;
        const char* sToday;
        bool bKept;
    };
    // The last case rewrites the schedule.
    const Case cases[] = {
        {"the clock a week back", "2014-09-28", true},
        {"the clock a day back", "2014-10-04", true},
        {"the clock at the first day", "2014-10-05", false},
    };
    // The cases share one database, so their order matters: both kept cases need the two stored
    // rows that the last case replaces with 366.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        const auto asStored = Rows();
        const auto asStoredChangeId = ChangeId();
        const CLogCapture log;
        const CScheduleMaker maker(
            std::make_shared<CDatabase>("/usr/bin/sqlite3", m_folder.Path(), kShortBusyTimeout),
            366, Today(testCase.sToday));
        // A schedule kept for its future start does not count as put off. It is reported through
        // KeptUntil, which gives the first stored day, or no value when the schedule was computed.
        EXPECT_FALSE(maker.IsPutOff());
        if (testCase.bKept) {
            EXPECT_EQ(maker.KeptUntil(), StringToDate("2014-10-05"));
            EXPECT_TRUE(log.HasLineStartingWith(
                "the clock says today is " + std::string(testCase.sToday) +
                ", but the schedule of korvel_ww1.sl3 begins on 2014-10-05: the clock went back, "
                "or was wrong when the schedule was written; the schedule is kept and computed "
                "again on 2014-10-05"));
            EXPECT_EQ(Rows(), asStored);
            EXPECT_EQ(ChangeId(), asStoredChangeId);
        } else {
            EXPECT_EQ(maker.KeptUntil(), std::nullopt);
            // The rotation goes on from the stored row, not from place 1.
            const auto asRows = Rows();
            ASSERT_EQ(asRows.size(), 366u);
            // Today is the stored day itself, so no step is taken and 41 stays; the next day is 41
            // + 30 = 71.
            EXPECT_EQ(asRows[0], "2014-10-05|09:00:00|17:00:00|41");
            EXPECT_EQ(asRows[1], "2014-10-06|09:00:00|17:00:00|71");
        }
    }
}

// A database_file that leads out of the folder is refused with a log line and no file is created
// there, while the other conflict still gets its full schedule.
TEST_F(ScheduleMakerTest, AConflictWhoseDatabaseLiesOutsideTheFolderIsLeftAlone) {
    RunSql(m_folder.MetadataPath(),
           "insert into conflict (name, database_file) values ('Outside', '../outside.sl3');");
    m_folder.FillWall(kRoll, 10);
    const CLogCapture log;
    Make("2027-03-01");
    EXPECT_TRUE(log.HasLineStartingWith("CDatabase refused conflict Outside: database_file "
                                        "must name a file inside the database folder"));
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path() + "/../outside.sl3"));
    EXPECT_EQ(Rows().size(), 366u);
}

// The second run finds the first run's row for today and starts from it with no step taken, so the
// rows come out the same. The counter still reaches 2, because a run writes its schedule even when
// no row differs.
TEST_F(ScheduleMakerTest, RecomputingOnTheSameDayReproducesTheSchedule) {
    m_folder.FillWall(kRoll, 100);
    RunSql(Roll(), "update config set names_per_day_increment = 7;");
    Make("2027-03-01");
    const auto asFirst = Rows();
    Make("2027-03-01");
    EXPECT_EQ(Rows(), asFirst);
    EXPECT_EQ(ChangeId(), std::vector<std::string>{"2"});
}

// The maker asks its clock again for each conflict, so a run that passes midnight gives the later
// conflict the new day as its first.
TEST_F(ScheduleMakerTest, EachConflictAfterMidnightUsesTheNewDate) {
    m_folder.AddConflict("korvel_ww2.sl3");
    m_folder.FillWall(kRoll, 10);
    m_folder.FillWall("korvel_ww2.sl3", 10);
    const char* asDay[] = {"2027-03-01", "2027-03-02"};
    int iCall = 0;
    const auto pDatabase = std::make_shared<CDatabase>("/usr/bin/sqlite3", m_folder.Path());
    // The lambda moves on one entry at each call and asDay has one entry for each of the two
    // conflicts. The test therefore depends on the clock being asked once per conflict, in the
    // order in which they were added.
    const CScheduleMaker maker(pDatabase, 2, [&] { return StringToDate(asDay[iCall++]); });
    EXPECT_EQ(SelectTexts(Roll(), "select display_date from schedule"),
              (std::vector<std::string>{"2027-03-01", "2027-03-02"}));
    EXPECT_EQ(SelectTexts(m_folder.RollPath("korvel_ww2.sl3"), "select display_date from schedule"),
              (std::vector<std::string>{"2027-03-02", "2027-03-03"}));
}

// One row of the table below: what is put into fresh databases, how far the maker computes, and
// what the roll database must hold afterwards.
struct EdgeCase {
    const char* sName;
    // Runs after the standard 9:00 to 17:00 row is in place, so it can add a second config row or
    // delete the first.
    const char* sMetadataSql;
    const char* sRollSql;
    int iWallSize;
    // The horizon counts calendar days, holidays included: 3 days with one holiday give 2 rows.
    int iDays;
    std::vector<std::string> asFirstRows; // the first rows written (all of them when fewer)
    // The full number of rows, which may exceed the rows listed, as in the case with 366 days.
    std::size_t iRowCount;
    // The counter starts at 0 in each fresh database, so 1 means the schedule was written once and
    // 0 that it was left alone.
    const char* sChangeId;
};

// Each case builds a folder of its own and leaves the fixture's unused, so neither rows nor
// counters leak from one case into the next.
TEST_F(ScheduleMakerTest, EdgeCasesOfTheRotationAndTheCalendar) {
    // Today is 2027-03-01 in every case; the roll config's increment is 30 unless a case says.
    const EdgeCase cases[] = {
        {"no stored schedule starts at 1 and wraps after the wall size",
         "",
         "",
         100,
         366,
         {"2027-03-01|09:00:00|17:00:00|1", "2027-03-02|09:00:00|17:00:00|31",
          "2027-03-03|09:00:00|17:00:00|61", "2027-03-04|09:00:00|17:00:00|91",
          "2027-03-05|09:00:00|17:00:00|21"},
         366,
         "1"},
        {"increment 0 keeps the start",
         "",
         "update config set names_per_day_increment = 0;",
         100,
         3,
         {"2027-03-01|09:00:00|17:00:00|1", "2027-03-02|09:00:00|17:00:00|1",
          "2027-03-03|09:00:00|17:00:00|1"},
         3,
         "1"},
        {"a multiple of the wall size keeps the start",
         "",
         "update config set names_per_day_increment = 20;",
         10,
         3,
         {"2027-03-01|09:00:00|17:00:00|1", "2027-03-02|09:00:00|17:00:00|1",
          "2027-03-03|09:00:00|17:00:00|1"},
         3,
         "1"},
        {"an increment larger than the wall moves by the remainder",
         "",
         "update config set names_per_day_increment = 23;",
         10,
         3,
         {"2027-03-01|09:00:00|17:00:00|1", "2027-03-02|09:00:00|17:00:00|4",
          "2027-03-03|09:00:00|17:00:00|7"},
         3,
         "1"},
        {"a negative increment writes start indexes of 0 and below",
         "",
         "update config set names_per_day_increment = -3;",
         10,
         5,
         {"2027-03-01|09:00:00|17:00:00|1", "2027-03-02|09:00:00|17:00:00|-2",
          "2027-03-03|09:00:00|17:00:00|-5", "2027-03-04|09:00:00|17:00:00|-8",
          "2027-03-05|09:00:00|17:00:00|-1"},
         5,
         "1"},
        {"a wall of one name always starts at 1",
         "",
         "",
         1,
         3,
         {"2027-03-01|09:00:00|17:00:00|1", "2027-03-02|09:00:00|17:00:00|1",
          "2027-03-03|09:00:00|17:00:00|1"},
         3,
         "1"},
        {"a stored start above the wall size is kept for today, then wraps",
         "",
         "insert into schedule values ('2027-03-01', '09:00:00', '17:00:00', 150);",
         100,
         3,
         {"2027-03-01|09:00:00|17:00:00|150", "2027-03-02|09:00:00|17:00:00|80",
          "2027-03-03|09:00:00|17:00:00|10"},
         3,
         "1"},
        {"a base day that became a holiday does not move the rotation",
         "insert into holidays (name, value) values ('New', '2027-02-27');",
         "insert into schedule values ('2027-02-27', '09:00:00', '17:00:00', 41);",
         100,
         2,
         {"2027-03-01|09:00:00|17:00:00|71", "2027-03-02|09:00:00|17:00:00|1"},
         2,
         "1"},
        {"days without a run still move the rotation",
         "",
         "insert into schedule values ('2027-02-27', '09:00:00', '17:00:00', 41);",
         100,
         1,
         {"2027-03-01|09:00:00|17:00:00|1"},
         1,
         "1"},
        {"holidays get no row; a date twice is one holiday",
         "insert into holidays (name, value) values ('A', '2027-03-02'), ('B', '2027-03-02');",
         "",
         100,
         3,
         {"2027-03-01|09:00:00|17:00:00|1", "2027-03-03|09:00:00|17:00:00|31"},
         2,
         "1"},
        {"a date both holiday and special day gets no row",
         "insert into holidays (name, value) values ('A', '2027-03-01');"
         "insert into special_day (name, value, time_begin, time_end) "
         "values ('S', '2027-03-01', '10:00', '12:00');",
         "",
         100,
         2,
         {"2027-03-02|09:00:00|17:00:00|1"},
         1,
         "1"},
        {"of two special days on one date the later row counts",
         "insert into special_day (name, value, time_begin, time_end) values "
         "('A', '2027-03-02', '10:00', '12:00'), ('B', '2027-03-02', '8:00:00.5', '25:00');",
         "",
         100,
         2,
         {"2027-03-01|09:00:00|17:00:00|1", "2027-03-02|08:00:00.500000|25:00:00|31"},
         2,
         "1"},
        {"of two metadata config rows the first counts",
         "insert into config values ('10:00', '11:00');",
         "",
         100,
         1,
         {"2027-03-01|09:00:00|17:00:00|1"},
         1,
         "1"},
        {"of two roll config rows the last counts",
         "",
         "insert into config values (5, 0);",
         100,
         2,
         {"2027-03-01|09:00:00|17:00:00|1", "2027-03-02|09:00:00|17:00:00|6"},
         2,
         "1"},
        {"horizon 0 empties the schedule and still raises the counter",
         "",
         "insert into schedule values ('2027-03-01', '09:00:00', '17:00:00', 5);",
         100,
         0,
         {},
         0,
         "1"},
        {"stored rows after today only: the clock went back, the schedule stays",
         "",
         "insert into schedule values ('2027-03-05', '09:00:00', '17:00:00', 55);",
         100,
         2,
         {"2027-03-05|09:00:00|17:00:00|55"},
         1,
         "0"},
        {"an empty wall empties the stored schedule and raises the counter",
         "",
         "insert into schedule values ('2027-03-01', '09:00:00', '17:00:00', 5);",
         0,
         3,
         {},
         0,
         "1"},
        {"no metadata config row: nothing is computed",
         "delete from config;",
         "insert into schedule values ('2027-03-01', '09:00:00', '17:00:00', 5);",
         100,
         3,
         {"2027-03-01|09:00:00|17:00:00|5"},
         1,
         "0"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        const CDatabaseFolder folder;
        RunSql(folder.MetadataPath(), "insert into config values ('9:00', '17:00');");
        RunSql(folder.MetadataPath(), testCase.sMetadataSql);
        const std::string sRoll = folder.AddConflict(kRoll);
        folder.FillWall(kRoll, testCase.iWallSize);
        // Comes after FillWall and AddConflict, so a case can change the config row that is
        // already there or add a later one.
        RunSql(sRoll, testCase.sRollSql);

        const auto pDatabase = std::make_shared<CDatabase>("/usr/bin/sqlite3", folder.Path());
        const CScheduleMaker maker(pDatabase, testCase.iDays, Today("2027-03-01"));

        const auto asRows = SelectTexts(sRoll, kScheduleRows);
        EXPECT_EQ(asRows.size(), testCase.iRowCount);
        // Taking the smaller size keeps the range inside asRows when fewer rows were written than
        // expected; the comparison then fails instead of reading past the end.
        const auto iShown = std::min(asRows.size(), testCase.asFirstRows.size());
        EXPECT_EQ(std::vector<std::string>(asRows.begin(), asRows.begin() + iShown),
                  testCase.asFirstRows);
        EXPECT_EQ(ChangeIds(sRoll, "schedule"), std::vector<std::string>{testCase.sChangeId});
    }
}

// An empty wall and an unreadable one must not be confused: the empty wall is a valid result and
// clears the schedule to 0 rows, while the failed read keeps the 1 stored row and logs the reason
// in place of an end line.
TEST_F(ScheduleMakerTest, EachBeginIsFollowedByItsEndOrByTheReasonThereIsNone) {
    struct Case {
        const char* sCondition;
        const char* sRollSql;
        std::vector<std::string> asLine; // after the begin line
        std::size_t iRows;
    };
    const Case cases[] = {
        {"a wall of three", "", {"end UpdateSChedule:korvel_ww1.sl3"}, 3},
        {"an empty wall",
         "delete from wall;",
         {"the wall of korvel_ww1.sl3 is empty: its schedule is written without rows",
          "end UpdateSChedule:korvel_ww1.sl3"},
         0},
        {"a wall that cannot be read",
         "drop table wall;",
         {"exception q_select wall korvel_ww1.sl3: SQL error or missing database: no such "
          "table: wall",
          "schedule kept as it was: the wall of korvel_ww1.sl3 could not be read"},
         1},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        const CDatabaseFolder folder;
        RunSql(folder.MetadataPath(), "insert into config values ('9:00', '17:00');");
        const std::string sRoll = folder.AddConflict(kRoll);
        folder.FillWall(kRoll, 3);
        RunSql(sRoll, "insert into schedule values ('2027-03-01', '09:00:00', '17:00:00', 2);");
        // Runs after the wall and the stored row are in place, so that there is a table to empty
        // or drop and a schedule that could be lost.
        RunSql(sRoll, testCase.sRollSql);
        const auto pDatabase = std::make_shared<CDatabase>("/usr/bin/sqlite3", folder.Path());
        const CLogCapture log;
        const CScheduleMaker maker(pDatabase, 3, Today("2027-03-01"));
        // These lines, in this order, after the begin line.
        const auto asLine = log.Lines();
        auto itLine =
            std::find(asLine.begin(), asLine.end(), "begin UpdateSChedule:korvel_ww1.sl3");
        ASSERT_NE(itLine, asLine.end());
        for (const auto& sExpected : testCase.asLine) {
            // Each search starts where the last one stopped, which checks the order but allows
            // other lines in between. After a miss itLine is the end, so the searches that follow
            // miss too and do no harm.
            itLine = std::find(itLine, asLine.end(), sExpected);
            EXPECT_NE(itLine, asLine.end()) << sExpected;
        }
        EXPECT_EQ(SelectTexts(sRoll, kScheduleRows).size(), testCase.iRows);
    }
}

// Expiring poppies does not depend on the standard times: without a config row no schedule is
// begun, hence not even a begin line, yet the poppy of 2000 is still reset to 0.
TEST_F(ScheduleMakerTest, WithoutStandardTimesPoppiesStillExpireAndNothingIsLogged) {
    RunSql(m_folder.MetadataPath(), "delete from config;");
    m_folder.FillWall(kRoll, 3);
    RunSql(Roll(), "update wall set poppy_id = 7, poppy_date = '2000-01-01' where "
                   "nominalroll_id = 1;");
    const auto pDatabase = std::make_shared<CDatabase>("/usr/bin/sqlite3", m_folder.Path());
    const CLogCapture log;
    const CScheduleMaker maker(pDatabase, 366, Today("2027-03-01"));
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(SelectTexts(Roll(), "select poppy_id from wall where nominalroll_id = 1"),
              std::vector<std::string>{"0"});
    EXPECT_TRUE(Rows().empty());
}

TEST_F(ScheduleMakerTest, AnEmptyWallLogsWhyItsScheduleHasNoRowsThenTheEnd) {
    const CLogCapture log;
    Make("2027-03-01");
    const auto asLines = log.Lines();
    // Stops the test here if there are too few lines, since end() - 3 would otherwise point before
    // the first one.
    ASSERT_GE(asLines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(asLines.end() - 3, asLines.end()),
              (std::vector<std::string>{
                  "begin UpdateSChedule:korvel_ww1.sl3",
                  "the wall of korvel_ww1.sl3 is empty: its schedule is written without rows",
                  "end UpdateSChedule:korvel_ww1.sl3"}));
}

// Needs no fixture, as there is no database to prepare: a null pointer is accepted and the
// constructor returns without logging.
TEST(ScheduleMaker, WithoutADatabaseDoesNothing) {
    const CLogCapture log;
    const CScheduleMaker maker(nullptr, 366, Today("2027-03-01"));
    EXPECT_TRUE(log.Lines().empty());
}

} // namespace
