/*
 * Checks what the status command reports about settings, conflicts, schedules and the drop folder,
 * both as printed output and as the status structure behind it. The fixture builds real SQLite
 * databases and files in temporary folders, and each test changes a part of them before it asks.
 * Today and the current time are passed in, so the reports do not depend on the day or speed of
 * the run. Several tests also hold that reading a status creates and changes nothing on disk. The
 * last ones cover the cache of conflict statuses and the section that tells what the walls show on
 * a day.
 */
#include "FolderSnapshot.h"
#include "IntakeFolders.h"
#include "SqlFixture.h"
#include "TempFolder.h"
#include "operators/OperatorCommands.h"
#include "operators/ServerStatus.h"
#include "platform/FileIdentity.h"
#include "platform/FolderLock.h"
#include "platform/ProcessRunner.h"
#include "settings/SettingsLocation.h"

#include <gtest/gtest.h>

#include <boost/date_time/gregorian/parsers.hpp>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The first roll's schedule has a row for the day before, for this day and for the day after.
const boost::gregorian::date kToday(2027, 3, 1);

// Two conflicts, a mapping and a drop folder with a file in each state.
class StatusCommandTest : public testing::Test {
protected:
    StatusCommandTest() {
        m_folders.MakeRollDatabase("korvel_ww1.sl3");
        m_folders.MakeRollDatabase("korvel_ww2.sl3");
        RunSql(m_folders.DatabaseFolder() + "/metadata.sl3",
               "insert into conflict (name, database_file) values ('First World War', "
               "'korvel_ww1.sl3'), ('Second World War', 'korvel_ww2.sl3');");
        // Four names but three wall places: Dunn is on the roll and not on the wall, so the two
        // counts differ. Of the poppy ids 12, 0 and NULL only 12 counts as a poppy. The times
        // 10:00 and 16:30 are stored without seconds and are expected back as 10:00:00 and
        // 16:30:00.
        RunSql(m_folders.Roll("korvel_ww1.sl3"),
               "insert into nominalroll (id, last_name, first_name, second_name) values "
               "(1, 'Adams', 'John', 'Quincy'), (2, 'Brown', 'Ärne', NULL), (3, 'Clark', NULL, "
               "NULL), (4, 'Dunn', 'Eve', 'Mary');"
               "insert into wall values (1, 1, 12, '2026-11-11'), (2, 2, 0, NULL), "
               "(3, 3, NULL, NULL);"
               "insert into schedule values ('2027-02-28', '09:00:00', '17:00:00', 1), "
               "('2027-03-01', '10:00', '16:30', 3), ('2027-03-02', '09:00:00', '17:00:00', 2);"
               "update version set change_id = 3 where table_name = 'wall';"
               "update version set change_id = 9 where table_name = 'schedule';");
        // The mappings decide the state of each file. medals.csv leads to a table the roll does
        // not have, third.csv is mapped with a column Third that its header lacks, and stray.txt
        // further down gets no mapping at all.
        m_folders.Map("korvel_ww1.csv", "korvel_ww1.sl3", "nominalroll", "ID,Last", "id,last_name");
        m_folders.Map("medals.csv", "korvel_ww1.sl3", "medals", "ID", "id");
        m_folders.Map("third.csv", "korvel_ww1.sl3", "nominalroll", "ID,Last,Third",
                      "id,last_name,third_name");
        m_folders.Map("new.csv", "korvel_ww1.sl3", "nominalroll", "ID", "id");
        m_folders.Map("open.csv", "korvel_ww1.sl3", "nominalroll", "ID", "id");
        for (const char* sName : {"stray.txt", "korvel_ww1.csv", "medals.csv"}) {
            // Old enough to be past the waits for a file that is still changing. korvel_ww1.csv
            // would shrink the roll from four names to one, which a younger file would have to
            // wait for.
            WriteOldFile(m_folders.Drop(sName), "ID|Last\n1|Smith\n");
        }
        // Lines end in CR LF here. The reason expected below lists the columns as "ID, Last", so
        // the CR must not stick to the last name.
        WriteOldFile(m_folders.Drop("third.csv"), "ID|Last\r\n1|Smith\r\n");
        WriteFile(m_folders.Drop("new.csv"), "ID\n1\n");
        WriteFile(m_folders.Drop("open.csv"), "ID\n");
        // Held open by a member, so that the file still has a writer while the test body runs. A
        // local stream would close at the end of the constructor and the file would no longer
        // count as open.
        m_openWriter.open(m_folders.Drop("open.csv"), std::ios::app);
        WriteFile(SettingsFile(), "[KorvelWallServer]\nPathDatabase=" + m_folders.DatabaseFolder() +
                                      "\nPathCsvDropFolder=" + m_folders.DropFolder() +
                                      "\nPathSqliteCmd=/usr/bin/sqlite3\n");
    }

    std::string SettingsFile() const { return m_folders / "korvelwall.ini"; }
    // The parents of both folders, so that a snapshot also notices a file left beside them.
    std::vector<fs::path> Roots() const {
        return {fs::path(m_folders.DatabaseFolder()).parent_path(),
                fs::path(m_folders.DropFolder()).parent_path()};
    }
    // Four tenths of a second after new.csv was written.
    std::chrono::system_clock::time_point Now() const {
        // Taken from the file's own time and not from the real clock, so the age comes out as 0.4
        // s however slowly the test runs. There has to be an entry new.csv when this is called, or
        // value() throws.
        const auto written = std::chrono::nanoseconds(
            IdentityOf(m_folders.Drop("new.csv")).value().iModifiedNanoseconds);
        return std::chrono::system_clock::time_point(
                   std::chrono::duration_cast<std::chrono::system_clock::duration>(written)) +
               400ms;
    }

    CIntakeFolders m_folders;
    // Declared after m_folders and so destroyed before it: the file is closed before the folders'
    // object goes.
    std::ofstream m_openWriter;
};

// Compares the whole output, so a new or renamed key fails here until the expected text is brought
// up to date. The snapshots from before the command are compared again after it.
TEST_F(StatusCommandTest, JsonGivesEveryValueForTheFixedTodayAndChangesNoFile) {
    std::vector<CFolderSnapshot> before;
    for (const auto& root : Roots()) {
        before.push_back(SnapshotOf(root));
    }
    std::ostringstream out;
    std::ostringstream err;
    // The first date is the day asked about, the second is today; here they are the same.
    const int iExitCode = RunStatusCommand(CSettingsLocation::ConfigFile(SettingsFile()),
                                           EStatusForm::Json, out, err, kToday, kToday, Now());

    const std::string sDatabase = m_folders.DatabaseFolder();
    const std::string sWaiting =
        "mapped into `nominalroll` of `korvel_ww1.sl3`; no server serves the database folder now: "
        "the next start imports it";
    // The opening names start at place 3 and go on round the end of the wall with 1 and 2. Files
    // that failed or have no mapping appear twice, as waiting files and as problems, while those
    // being written are no problems. Without a server there is no record of when a problem began
    // or how often it was met, hence the nulls. The second conflict has no schedule rows, so today
    // lies beyond its schedule.
    const std::string sExpected =
        R"({"settings": {"file": ")" + SettingsFile() + R"(", "database": ")" + sDatabase +
        R"(", "drop_folder": ")" + m_folders.DropFolder() + R"(", "sqlite": "/usr/bin/sqlite3",
                   "metrics": ""},
      "server": null,
      "conflicts": [
        {"name": "First World War", "database": "korvel_ww1.sl3", "names": 4, "wall": 3,
         "poppies": 1,
         "today": {"date": "2027-03-01", "start_display_index": 3, "time_begin": "10:00:00",
                   "time_end": "16:30:00"},
         "no_display": null,
         "opening_names": [{"display_index": 3, "name": "Clark"},
                           {"display_index": 1, "name": "Adams, J. Q."},
                           {"display_index": 2, "name": "Brown, Ä."}],
         "change_ids": {"wall": 3, "schedule": 9}},
        {"name": "Second World War", "database": "korvel_ww2.sl3", "names": 0, "wall": 0,
         "poppies": 0, "today": null, "no_display": "beyond the schedule", "opening_names": [],
         "change_ids": {"wall": 0, "schedule": 0}}],
      "drop_folder": {"waiting": [
        {"file": "korvel_ww1.csv", "state": "waiting", "reason": ")" +
        sWaiting + R"("},
        {"file": "medals.csv", "state": "failed",
         "reason": "its import fails: `korvel_ww1.sl3` has no table `medals`"},
        {"file": "new.csv", "state": "being written",
         "reason": "it changed 0.4 s ago; it is imported once left alone for a second"},
        {"file": "open.csv", "state": "being written",
         "reason": "a process holds it open for writing; it is imported once closed and left alone for a second"},
        {"file": "stray.txt", "state": "unmapped",
         "reason": "no row of csv_database_name names it; the mapped names are: korvel_ww1.csv, medals.csv, new.csv, open.csv, third.csv"},
        {"file": "third.csv", "state": "failed",
         "reason": "its import fails: the header of )" +
        m_folders.Drop("third.csv") +
        R"( lacks the mapped column Third; the file's columns are: ID, Last; correct its header, or csv_col_names in csv_database_name"}]},
      "problems": [
        {"kind": "file-failed", "path": ")" +
        m_folders.Drop("medals.csv") + R"(",
         "message": "its import fails: `korvel_ww1.sl3` has no table `medals`",
         "since": null, "tries": null},
        {"kind": "file-failed", "path": ")" +
        m_folders.Drop("third.csv") + R"(",
         "message": "its import fails: the header of )" +
        m_folders.Drop("third.csv") +
        R"( lacks the mapped column Third; the file's columns are: ID, Last; correct its header, or csv_col_names in csv_database_name",
         "since": null, "tries": null},
        {"kind": "file-unmapped", "path": ")" +
        m_folders.Drop("stray.txt") + R"(",
         "message": "no row of csv_database_name names it; the mapped names are: korvel_ww1.csv, medals.csv, new.csv, open.csv, third.csv",
         "since": null, "tries": null}]})";
    QJsonParseError error{};
    const QJsonDocument printed =
        QJsonDocument::fromJson(QByteArray::fromStdString(out.str()), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << out.str();
    const QJsonDocument expected = QJsonDocument::fromJson(QByteArray::fromStdString(sExpected));
    // A slip in the long literal above shows up here and not as a puzzling difference in the
    // comparison.
    ASSERT_FALSE(expected.isNull());
    // Compares parsed documents, so spacing and the order of keys do not matter, while the order
    // within arrays does.
    EXPECT_EQ(printed, expected) << out.str();
    // Files that fail or match no mapping are problems.
    EXPECT_EQ(iExitCode, 1);
    EXPECT_EQ(err.str(), "");

    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(SnapshotOf(Roots()[i]), before[i]) << Roots()[i];
    }
    // Asked after the snapshots were compared, since the question itself opens the databases. A
    // status must not stamp a version into them.
    for (const char* sDatabaseFile : {"metadata.sl3", "korvel_ww1.sl3", "korvel_ww2.sl3"}) {
        EXPECT_EQ(SelectTexts(sDatabase + "/" + sDatabaseFile, "pragma user_version"),
                  std::vector<std::string>{"0"});
    }
}

// One roll is missing and the other has lost a single table. What can still be read is given, the
// rest is null, and each trouble gets its own line on the error stream.
TEST_F(StatusCommandTest, WhatCannotBeReadIsNullNamedOnErrorAndEndsInStatusOne) {
    fs::remove(m_folders.Roll("korvel_ww2.sl3"));
    RunSql(m_folders.Roll("korvel_ww1.sl3"), "drop table version;");
    std::ostringstream out;
    std::ostringstream err;
    const int iExitCode = RunStatusCommand(CSettingsLocation::ConfigFile(SettingsFile()),
                                           EStatusForm::Json, out, err, kToday, kToday, Now());
    const QJsonDocument printed = QJsonDocument::fromJson(QByteArray::fromStdString(out.str()));
    const QJsonArray conflicts = printed.object()["conflicts"].toArray();
    ASSERT_EQ(conflicts.size(), 2);
    // The names are still counted although the change ids of the same roll cannot be read: one
    // failed part does not blank the whole conflict.
    EXPECT_EQ(conflicts[0].toObject()["names"], QJsonValue(4));
    EXPECT_EQ(conflicts[0].toObject()["change_ids"].toObject()["wall"], QJsonValue());
    EXPECT_EQ(conflicts[1].toObject()["names"], QJsonValue());
    EXPECT_EQ(conflicts[1].toObject()["today"], QJsonValue());
    EXPECT_EQ(err.str(), "korvelwall-server: conflict First World War: SQL error or missing "
                         "database: no such table: version\nkorvelwall-server: " +
                             m_folders.Roll("korvel_ww2.sl3") + " does not exist\n");
    EXPECT_EQ(iExitCode, 1);
    // SQLite by default creates a database that it is asked to open and does not find. A status
    // must not leave an empty roll behind in that way.
    EXPECT_FALSE(fs::exists(m_folders.Roll("korvel_ww2.sl3")));
}

TEST_F(StatusCommandTest, AnEntryThatIsNoRegularFileIsNamedWithoutBeingRead) {
    // A read of either would never end; the claim folder's name leads to the databases.
    fs::remove(m_folders.Drop("korvel_ww1.csv"));
    fs::create_symlink("/dev/zero", m_folders.Drop("korvel_ww1.csv"));
    fs::remove(m_folders.Drop("new.csv"));
    // Opening a FIFO for reading normally blocks until some process opens it for writing, and here
    // none does.
    ASSERT_EQ(::mkfifo(m_folders.Drop("new.csv").c_str(), 0600), 0);
    fs::create_symlink(m_folders.DatabaseFolder(), m_folders.Drop(".korvelwall-importing"));
    const CServerPaths paths{SettingsFile(), m_folders.DatabaseFolder(), m_folders.DropFolder(),
                             "/usr/bin/sqlite3"};
    // Returns at all only if the kind of each entry is looked at before its content.
    const CServerStatus status = ReadServerStatus(paths, kToday, Now(), 3000);
    std::vector<std::string> asWaiting;
    for (const auto& waiting : status.aWaiting) {
        asWaiting.push_back(waiting.sFile + ": " + StateName(waiting.eState) + ": " +
                            waiting.sReason);
    }
    const std::string sLeft = "; the server imports only regular files and leaves it where it is";
    // Looks for the whole line anywhere in the list, so the files beside it do not matter to this
    // check.
    EXPECT_NE(std::find(asWaiting.begin(), asWaiting.end(),
                        "korvel_ww1.csv: failed: it is a symbolic link" + sLeft),
              asWaiting.end())
        << testing::PrintToString(asWaiting);
    EXPECT_NE(std::find(asWaiting.begin(), asWaiting.end(),
                        "new.csv: failed: it is a named pipe (FIFO)" + sLeft),
              asWaiting.end())
        << testing::PrintToString(asWaiting);
    // Nothing of the database folder is taken for a file waiting in the drop folder.
    for (const auto& waiting : status.aWaiting) {
        EXPECT_FALSE(waiting.sFile.starts_with(".korvelwall-importing")) << waiting.sFile;
    }
    // The linked claim folder is not passed over in silence: it has to be named among the things
    // that could not be read.
    EXPECT_NE(std::find_if(status.asUnreadable.begin(), status.asUnreadable.end(),
                           [&](const std::string& sLine) {
                               return sLine.starts_with(
                                   "the claim folder " + m_folders.Drop(".korvelwall-importing") +
                                   " is a symbolic link, not a folder of the server's user");
                           }),
              status.asUnreadable.end())
        << testing::PrintToString(status.asUnreadable);
}

// The same waiting file gets a different reason depending on whether the database folder is
// locked. The process holding the lock is taken for the server.
TEST_F(StatusCommandTest, AWaitingFileNamesTheServerThatServesTheFolder) {
    const CServerPaths paths{SettingsFile(), m_folders.DatabaseFolder(), m_folders.DropFolder(),
                             "/usr/bin/sqlite3"};
    const std::string sMapped = "mapped into `nominalroll` of `korvel_ww1.sl3`; ";
    struct Case {
        const char* sName;
        bool bServed;
        std::string sReason;
    };
    const Case cases[] = {
        {"no server", false,
         sMapped + "no server serves the database folder now: the next start imports it"},
        {"a server, here this process", true,
         sMapped + "the server (process " + std::to_string(::getpid()) +
             ") imports it at its next look; an import that failed for a passing cause, such as "
             "a busy database, shows only in the server's log"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        // Lives for one round of the loop, so a lock taken for one case is released before the
        // next.
        std::optional<CFolderLock> lock;
        if (testCase.bServed) {
            // The test process takes the lock itself, which is why the expected reason carries its
            // own process id.
            lock.emplace(m_folders.DatabaseFolder());
        }
        const CServerStatus status = ReadServerStatus(paths, kToday, Now(), 3000);
        ASSERT_FALSE(status.aWaiting.empty());
        // The expected JSON above lists the files by name, and korvel_ww1.csv stands first there
        // as well.
        EXPECT_EQ(status.aWaiting.front().sFile, "korvel_ww1.csv");
        EXPECT_EQ(status.aWaiting.front().sReason, testCase.sReason);
    }
}

// Six places and a start at 3 give 3, 4, 5, 6 and then 1. The list stops at five names, so place 2
// is left out. Each given name adds an initial, the third one too, and a name without any stands
// without a comma.
TEST_F(StatusCommandTest, TheOpeningNamesRunFromTodaysStartRoundTheEndOfTheWall) {
    RunSql(m_folders.Roll("korvel_ww1.sl3"),
           "insert into nominalroll (id, last_name, first_name, second_name, third_name) values "
           "(5, 'Evans', 'Ann', 'Beth', 'Cleo'), (6, 'Fox', NULL, NULL, NULL);"
           "insert into wall values (4, 4, NULL, NULL), (5, 5, NULL, NULL), (6, 6, NULL, NULL);");
    CServerPaths paths{SettingsFile(), m_folders.DatabaseFolder(), m_folders.DropFolder(),
                       "/usr/bin/sqlite3"};
    const CServerStatus status = ReadServerStatus(paths, kToday, Now(), 3000);
    ASSERT_EQ(status.aConflict.size(), 2u);
    std::vector<std::string> asShown;
    for (const CWallName& name : status.aConflict[0].aOpeningNames) {
        asShown.push_back(std::to_string(name.iDisplayIndex) + " " + name.sName);
    }
    EXPECT_EQ(asShown, (std::vector<std::string>{"3 Clark", "4 Dunn, E. M.", "5 Evans, A. B. C.",
                                                 "6 Fox", "1 Adams, J. Q."}));
    // The second conflict has no schedule row for the day, so there is no start to count from.
    EXPECT_TRUE(status.aConflict[1].aOpeningNames.empty());
}

// An initial is cut as SQLite counts characters, also where the bytes are no valid UTF-8, so that
// the name shown agrees with the order on the wall.
TEST_F(StatusCommandTest, InitialsAreTheFirstCharactersTheWallSortsByAlsoInMalformedText) {
    const std::string sRoll = m_folders.Roll("korvel_ww2.sl3");
    // The wall's one place points to id 1 and the day starts at place 1, so the single name of
    // each case below is what gets shown.
    RunSql(sRoll, "insert into wall values (1, 1, NULL, NULL);"
                  "insert into schedule values ('2027-03-01', '09:00:00', '17:00:00', 1);");
    const CServerPaths paths{SettingsFile(), m_folders.DatabaseFolder(), m_folders.DropFolder(),
                             "/usr/bin/sqlite3"};
    struct Case {
        const char* sFirstName;
        std::string sShown;
    };
    // A byte from C0 up takes along all the continuation bytes that follow it: C3 A9 A9 A9 is one
    // character of four bytes. A continuation byte with no such byte before it stands alone, so 80
    // A9 gives only 80. An F0 with nothing after it is a character too. A text that is empty or
    // begins with a NUL gives no initial, and then the comma goes as well.
    const Case cases[] = {
        {"'Élise'", "Smith, É."},
        {"'李x'", "Smith, 李."},
        {"'A' || CAST(x'80' AS TEXT)", "Smith, A."},
        {"CAST(x'80a9' AS TEXT)", "Smith, \x80."},
        {"CAST(x'c3a9a9a9' AS TEXT)", "Smith, \xc3\xa9\xa9\xa9."},
        {"CAST(x'f0' AS TEXT)", "Smith, \xf0."},
        {"char(0) || 'a'", "Smith"},
        {"''", "Smith"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sFirstName);
        // The new row takes id 1 again, because the wall's row was written once and still points
        // there.
        RunSql(sRoll, std::string("delete from nominalroll; insert into nominalroll (id, "
                                  "last_name, first_name) values (1, 'Smith', ") +
                          testCase.sFirstName + ");");
        const CServerStatus status = ReadServerStatus(paths, kToday, Now(), 3000);
        ASSERT_EQ(status.aConflict.size(), 2u);
        ASSERT_EQ(status.aConflict[1].aOpeningNames.size(), 1u);
        EXPECT_EQ(status.aConflict[1].aOpeningNames[0].sName, testCase.sShown);
    }
}

// One conflict names a file outside the database folder, and another has lost its table of names.
// Both stay in the list under their names, and the first conflict is read as usual.
TEST_F(StatusCommandTest, AConflictRefusedOrARollWithoutItsTablesIsNamedAndTheRestShown) {
    RunSql(m_folders.DatabaseFolder() + "/metadata.sl3",
           "insert into conflict (name, database_file) values ('Up', '../up.sl3');");
    RunSql(m_folders.Roll("korvel_ww2.sl3"), "drop table nominalroll;");
    const CServerPaths paths{SettingsFile(), m_folders.DatabaseFolder(), m_folders.DropFolder(),
                             "/usr/bin/sqlite3"};
    const CServerStatus status = ReadServerStatus(paths, kToday, Now(), 3000);
    ASSERT_EQ(status.aConflict.size(), 3u);
    EXPECT_EQ(status.aConflict[0].iNames, 4);
    // Absent means that it could not be read. The zeros after it were read: this wall is empty and
    // its change id is still 0.
    EXPECT_EQ(status.aConflict[1].iNames, std::nullopt);
    EXPECT_EQ(status.aConflict[1].iWall, 0);
    EXPECT_EQ(status.aConflict[1].iWallChangeId, 0);
    EXPECT_EQ(status.aConflict[2].sName, "Up");
    EXPECT_EQ(status.aConflict[2].iNames, std::nullopt);
    // The refused conflict is named first although it stands last in the list of conflicts.
    EXPECT_EQ(status.asUnreadable,
              (std::vector<std::string>{
                  "conflict Up: database_file must name a file inside the database folder",
                  "conflict Second World War: `korvel_ww2.sl3` has no table `nominalroll`"}));
    // A name that leads out of the folder must not get a file created there either.
    EXPECT_FALSE(fs::exists(m_folders.DatabaseFolder() + "/../up.sl3"));
}

TEST_F(StatusCommandTest, AFileIsBeingWrittenByTheRuleTheIntakeTakesFromItsModificationTime) {
    const CServerPaths paths{SettingsFile(), m_folders.DatabaseFolder(), m_folders.DropFolder(),
                             "/usr/bin/sqlite3"};
    // The offset is counted from Now(); a negative one lies in the past.
    struct Case {
        const char* sCondition;
        std::chrono::milliseconds modifiedFromNow;
        EWaitingState eState;
        std::string sReasonStart;
    };
    // Two waits apply, one second for any file and 30 s for one that would shrink the roll. At 31
    // s both are over, at 5 s only the first, at 0.3 s neither. A time slightly ahead counts as an
    // age of 0.0 s and not as a negative one.
    const Case cases[] = {
        {"changed a while ago", -31000ms, EWaitingState::Waiting, "mapped into `nominalroll`"},
        // It holds one of the roll's four names: the intake waits for the rest of it.
        {"changed five seconds ago", -5000ms, EWaitingState::Waiting,
         "waits: it would shrink the roll from 4 to 1 names; it is imported once left alone for "
         "30 s"},
        {"changed just now", -300ms, EWaitingState::BeingWritten, "it changed 0.3 s ago;"},
        {"dated a moment ahead", 300ms, EWaitingState::BeingWritten, "it changed 0.0 s ago;"},
        // Set on purpose, not by a writer at work: the intake takes it at once.
        {"dated an hour ahead", 3600000ms, EWaitingState::Waiting, "mapped into `nominalroll`"},
    };
    const std::string sFile = m_folders.Drop("korvel_ww1.csv");
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        // File times have a clock of their own, whose epoch need not be that of the system clock,
        // so the time is converted before it is set.
        fs::last_write_time(sFile,
                            std::chrono::file_clock::from_sys(Now() + testCase.modifiedFromNow));
        const CServerStatus status = ReadServerStatus(paths, kToday, Now(), 3000);
        ASSERT_FALSE(status.aWaiting.empty());
        const CWaitingFile& waiting = status.aWaiting.front();
        EXPECT_EQ(waiting.sFile, "korvel_ww1.csv");
        EXPECT_EQ(waiting.eState, testCase.eState);
        // The start is enough, since the rest of a reason can depend on more than the file's age,
        // such as whether a server serves the folder.
        EXPECT_TRUE(waiting.sReason.starts_with(testCase.sReasonStart)) << waiting.sReason;
    }
}

} // namespace

// The cache must save a read when nothing changed, and must not hide a change in the database or
// of the day. Each step asks with the same cache, so the order of the steps matters: the first
// call fills it.
TEST_F(StatusCommandTest, ACachedConflictIsReadAgainOnlyOnceItsDatabaseOrTheDayChanged) {
    const CServerPaths paths{SettingsFile(), m_folders.DatabaseFolder(), m_folders.DropFolder(),
                             "/usr/bin/sqlite3"};
    const std::string sRoll = m_folders.Roll("korvel_ww1.sl3");
    CConflictStatusCache cache;
    const auto poppies = [](const CServerStatus& status) {
        return status.aConflict.at(0).iPoppies;
    };
    EXPECT_EQ(poppies(ReadServerStatus(paths, kToday, Now(), 0, &cache)), 1);
    {
        // A display client holds the roll: a read that went to it would fail at once.
        CChildProcess holder({"/usr/bin/sqlite3", sRoll}, CChildProcess::EStreams::Pipes);
        // An exclusive transaction keeps other connections from reading too. The line is printed
        // only after the lock was asked for, so waiting for it makes sure that the lock is in
        // place before the status is read.
        holder.Write("BEGIN EXCLUSIVE;\n.print locked\n");
        ASSERT_EQ(holder.ReadLine(), "locked");
        const CServerStatus cached = ReadServerStatus(paths, kToday, Now(), 0, &cache);
        EXPECT_EQ(poppies(cached), 1);
        EXPECT_EQ(cached.aConflict.at(0).sName, "First World War");
        // The streamed message is evaluated only when the check fails, and then the list has a
        // first entry; on an empty one front() would be undefined.
        EXPECT_TRUE(cached.asUnreadable.empty()) << cached.asUnreadable.front();
        // The same question without the cache fails, which proves that the roll was really locked
        // and that the answer before came from the cache.
        const CServerStatus uncached = ReadServerStatus(paths, kToday, Now(), 0);
        EXPECT_EQ(poppies(uncached), std::nullopt);
        ASSERT_FALSE(uncached.asUnreadable.empty());
        EXPECT_TRUE(uncached.asUnreadable.front().ends_with("database is locked"))
            << uncached.asUnreadable.front();
    }
    // A poppy placed, and the same size of file: read again.
    RunSql(sRoll, "update wall set poppy_id = 5 where nominalroll_id = 2;");
    // Brown's poppy id went from 0 to 5, so the count rises from 1 to 2.
    EXPECT_EQ(poppies(ReadServerStatus(paths, kToday, Now(), 0, &cache)), 2);
    // The day changes what the wall shows: read again, with nothing else changed.
    const auto tomorrow =
        ReadServerStatus(paths, kToday + boost::gregorian::days(1), Now(), 0, &cache);
    ASSERT_TRUE(tomorrow.aConflict.at(0).today);
    EXPECT_EQ(tomorrow.aConflict.at(0).today->dDate, kToday + boost::gregorian::days(1));
    // The schedule row for 2027-03-02 starts at place 2, where today's starts at 3.
    EXPECT_EQ(tomorrow.aConflict.at(0).today->iStartDisplayIndex, 2);
}

namespace {

// The lines of the status's section on what the walls show, up to the blank line after it.
std::vector<std::string> DaySection(const std::string& sText) {
    std::vector<std::string> asLine;
    std::istringstream lines(sText);
    bool bInSection = false;
    for (std::string sLine; std::getline(lines, sLine);) {
        // Outside the section a line has to be the heading to open it; inside, any line but a
        // blank one keeps it open. The heading itself is therefore part of the result.
        bInSection = bInSection ? !sLine.empty() : sLine.starts_with("What the walls show");
        if (bInSection) {
            asLine.push_back(sLine);
        }
    }
    return asLine;
}

TEST_F(StatusCommandTest, ADayShowsEachWallsWindowStartAndFirstNamesOrWhyItShowsNothing) {
    // The holiday lies one day after the last row of the schedule, so it shows which of the two
    // reasons is given when both apply.
    RunSql(m_folders.DatabaseFolder() + "/metadata.sl3",
           "insert into holidays (name, value) values ('Closed', '2027-03-05');");
    // Leaves 2027-03-03 as a gap inside the schedule, which now runs from 02-28 to 03-04.
    RunSql(m_folders.Roll("korvel_ww1.sl3"),
           "insert into schedule values ('2027-03-04', '09:00:00', '17:00:00', 3);");
    struct Case {
        const char* sDay;
        const char* sSql; // run on the First World War roll first
        std::vector<std::string> asExpected;
    };
    // A day inside the schedule without a row has no display, while one before its first or after
    // its last row lies beyond it. A holiday is named as such even past the end. The second roll
    // has no rows, so any day but the holiday is beyond its schedule. The change to config stays
    // in the database for later cases, so the one that makes it comes last.
    const Case cases[] = {
        {"2027-03-01",
         "",
         {"What the walls show today 2027-03-01:",
          "  First World War: from #3, 10:00:00 to 16:30:00", "    #3  Clark",
          "    #1  Adams, J. Q.", "    #2  Brown, Ä.", "  Second World War: beyond the schedule"}},
        {"2027-03-02",
         "",
         {"What the walls show on 2027-03-02:", "  First World War: from #2, 09:00:00 to 17:00:00",
          "    #2  Brown, Ä.", "    #3  Clark", "    #1  Adams, J. Q.",
          "  Second World War: beyond the schedule"}},
        {"2027-03-03",
         "",
         {"What the walls show on 2027-03-03:",
          "  First World War: no display (no row in the schedule)",
          "  Second World War: beyond the schedule"}},
        {"2027-03-05",
         "",
         {"What the walls show on 2027-03-05:", "  First World War: no display (holiday)",
          "  Second World War: no display (holiday)"}},
        {"2027-02-27",
         "",
         {"What the walls show on 2027-02-27:", "  First World War: beyond the schedule",
          "  Second World War: beyond the schedule"}},
        {"2027-03-10",
         "",
         {"What the walls show on 2027-03-10:", "  First World War: beyond the schedule",
          "  Second World War: beyond the schedule"}},
        // Without a time per name a day shows names_per_day_increment places from its start.
        {"2027-03-04",
         "update config set names_per_day_increment = 2, name_time_delta_millisecond = 0;",
         {"What the walls show on 2027-03-04:", "  First World War: from #3, 09:00:00 to 17:00:00",
          "    #3  Clark", "    #1  Adams, J. Q.", "  Second World War: beyond the schedule"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sDay);
        RunSql(m_folders.Roll("korvel_ww1.sl3"), testCase.sSql);
        std::ostringstream out;
        std::ostringstream err;
        // The day asked about and today are passed separately here; the heading says "today" only
        // when they are the same.
        const int iExitCode =
            RunStatusCommand(CSettingsLocation::ConfigFile(SettingsFile()), EStatusForm::Tables,
                             out, err, boost::gregorian::from_string(testCase.sDay), kToday, Now());
        EXPECT_EQ(DaySection(out.str()), testCase.asExpected) << out.str();
        // Everything was read; the drop folder's failed and unmapped files are open problems.
        EXPECT_EQ(err.str(), "");
        EXPECT_EQ(iExitCode, 1);
    }
}

} // namespace
