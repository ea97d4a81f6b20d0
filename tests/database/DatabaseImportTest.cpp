#include "IntakeFolders.h"
#include "LogCapture.h"
#include "ProcessState.h"
#include "SqlFixture.h"
#include "TempFolder.h"
#include "database/Database.h"
#include "platform/ProcessRunner.h"
#include "sqlite/connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* kShell = "/usr/bin/sqlite3";
constexpr const char* kRoll = "korvel_ww1.sl3";
// The names are separated by commas here, though the file separates them with |. Both lists pair
// up by position: ID goes to id, Service to service_id and so on. The file's Unit column is not
// listed and so is not imported.
constexpr const char* kCsvColNames = "ID,Service,Last,First";
constexpr const char* kDestinationColNames = "id,service_id,last_name,first_name";
// The quoted name contains a comma, which must survive as part of the value, while the quotes
// themselves must go: "Brown, Jr" in quotes arrives as Brown, Jr without them.
constexpr const char* kCsv = "ID|Service|Last|First|Unit\n"
                             "1|S1|Smith|John|2nd\n"
                             "2|S2|\"Brown, Jr\"|Ann|3rd\n";
constexpr const char* kSelectRoll =
    "select id || '|' || service_id || '|' || last_name || '|' || first_name "
    "from nominalroll order by rowid";
const std::vector<std::string> kImportedRows = {"1|S1|Smith|John", "2|S2|Brown, Jr|Ann"};
// In SQLite, joining NULL with || makes the whole text NULL, so quote() turns an absent poppy_id
// into the word NULL and keeps the rest of the row readable.
constexpr const char* kSelectWall =
    "select nominalroll_id || '|' || display_index || '|' || quote(poppy_id) from wall "
    "order by display_index";
// Places on the wall follow the names, not the ids or the order of the file: Brown, id 2, gets
// place 1 and Smith, id 1, gets place 2. Neither has a poppy yet.
const std::vector<std::string> kImportedWall = {"2|1|NULL", "1|2|NULL"};
const std::vector<std::string> kOldRows = {"7|S7|Old|Row"};
const std::vector<std::string> kOldStaging = {"left from before"};
// How long a lock holds up the test before the import gives up.
constexpr int kShortBusyTimeout = 100;

// The script's path, as the command line logged before the shell started shows it.
std::string ScriptPathOf(const std::string& sCommandLine) {
    // The text searched for, with its opening quote and trailing space, is 7 characters long, so
    // the path begins 7 after the match. For a line x ".read /t/s" the match is at 2, the path
    // starts at 9 and the line has 14 characters; 14 - 1 - 9 = 4 leaves /t/s without the closing
    // quote.
    const auto iRead = sCommandLine.find("\".read ");
    if (iRead == std::string::npos || !sCommandLine.ends_with('"')) {
        // Returned as text instead of failing here, so that the caller's comparison fails and
        // prints the command line that didn't fit.
        return "no script in: " + sCommandLine;
    }
    const auto iPath = iRead + 7;
    return sCommandLine.substr(iPath, sCommandLine.size() - 1 - iPath);
}

// The files of staging databases this process holds open.
std::vector<std::string> OpenStagingFiles() {
    // Each entry of /proc/self/fd is a link to what the descriptor has open. Linux adds "
    // (deleted)" to the target once the file is removed, so the name is searched for anywhere in
    // the target and a removed file that is still open is found too.
    std::vector<std::string> asOpen;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        // A descriptor can be closed between listing and reading it. The error code then gives an
        // empty path, which matches nothing, instead of an exception.
        const std::string sTarget = fs::read_symlink(entry.path(), error).string();
        if (sTarget.find("korvel_wall_staging_") != std::string::npos) {
            asOpen.push_back(sTarget);
        }
    }
    return asOpen;
}

// A roll database whose nominal roll and staging table hold rows from an earlier import.
class DatabaseImportTest : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test but not for each case in a test's loop, so
    // loops that need the old rows again must put them back themselves.
    DatabaseImportTest() {
        m_folders.MakeRollDatabase(kRoll);
        RunSql(m_folders.Roll(kRoll),
               "insert into nominalroll (id, service_id, last_name, first_name) "
               "values (7, 'S7', 'Old', 'Row');"
               "create table csvnominalroll (ID TEXT);"
               "insert into csvnominalroll values ('left from before');");
    }

    std::vector<std::string> Roll() const {
        return SelectTexts(m_folders.Roll(kRoll), kSelectRoll);
    }
    // Needs the table csvnominalroll, which a successful import drops, so this is for checks after
    // a failed one.
    std::vector<std::string> Staging() const {
        return SelectTexts(m_folders.Roll(kRoll), "select ID from csvnominalroll order by rowid");
    }
    std::vector<std::string> Wall() const {
        return SelectTexts(m_folders.Roll(kRoll), kSelectWall);
    }
    // The tests expect this to start at 0, to rise by one with each successful import and to stay
    // put when an import fails.
    std::string WallVersion() const { return ChangeIds(m_folders.Roll(kRoll), "wall").front(); }
    // The shell runs against a staging database of its own in the temporary folder.
    std::string CommandLinePrefix(const std::string& sShell) const {
        // Stops in the middle of the staging file's name, inside the open quote, because the rest
        // of the name differs between imports. Callers compare the start only or add a * for
        // LinesMatch.
        return sShell + " -init /dev/null \"" + m_folders.ScriptFolder() + "/korvel_wall_staging_";
    }

    // Imports the file while another program holds the roll database's write lock, having
    // written sClientSql in its transaction, and lets that program commit once the import sleeps
    // waiting for the lock: after the import read the roll and the wall, before it writes them.
    // The import's retries take a read lock for a moment, which the commit waits out.
    bool ImportOnceTheLockIsWaitedFor(const std::string& sClientSql) {
        // Nothing before the write transaction is to wait for the lock.
        RunSql(m_folders.Roll(kRoll), "pragma user_version = 1;");
        const std::string sRelease = m_folders / "release";
        // The arguments after the script become $0, the pipe, $1, the database, and $2, the
        // client's SQL. The shell takes the write lock, runs the SQL, prints "locked" and then
        // waits, because cat blocks until someone writes to the pipe. The pipe is removed and made
        // anew so that a test can call this several times.
        CChildProcess holder({"/bin/sh", "-c",
                              "rm -f \"$0\"; mkfifo \"$0\"; { echo '.timeout 60000'; "
                              "echo 'BEGIN IMMEDIATE;'; "
                              "echo \"$2\"; echo '.print locked'; cat \"$0\"; } | "
                              "/usr/bin/sqlite3 \"$1\"",
                              sRelease, m_folders.Roll(kRoll), sClientSql},
                             CChildProcess::EStreams::Pipes);
        // Blocks until the lock is held and the client's SQL has run. Starting the import earlier
        // would let it get the lock first. Failures here are EXPECT, not ASSERT, as GoogleTest's
        // ASSERT can't be used in a function that returns a value.
        EXPECT_EQ(holder.ReadLine(), "locked");
        // Waits up to a minute for the lock, far longer than the release takes, so that a slow
        // machine doesn't turn the wait into a failed import.
        const CDatabase database(kShell, m_folders.DatabaseFolder(), 60000);
        WriteFile(m_folders.Drop("nominalroll.csv"), kCsv);
        // Zero means that the thread has not yet told its id; Linux gives no thread the id 0. It
        // is atomic because the main thread polls it while the other writes it. bImported needs no
        // such care, as it is read only after join().
        std::atomic<pid_t> importer{0};
        bool bImported = false;
        std::thread importing([&] {
            // The kernel's thread id, not std::thread's, because it names the thread's folder
            // under /proc.
            importer = ::gettid();
            bImported = static_cast<bool>(database.ImportCsvFile(m_folders.Drop("nominalroll.csv"),
                                                                 kRoll, "nominalroll", kCsvColNames,
                                                                 kDestinationColNames));
        });
        while (importer == 0) {
            std::this_thread::yield();
        }
        // Lets go once the importing thread sleeps in SQLite's busy handler: the shell has read
        // the file by then, without the lock.
        const CProcessResult release =
            RunProcess({"/bin/sh", "-c",
                        "until grep -qE '^(35|230) ' \"$0\" 2>/dev/null; do :; done; "
                        "echo 'COMMIT;' > \"$1\"",
                        "/proc/" + std::to_string(::getpid()) + "/task/" +
                            std::to_string(importer) + "/syscall",
                        sRelease});
        // Must come before bImported is read and before the function returns: destroying a thread
        // that is still joinable ends the whole process.
        importing.join();
        EXPECT_EQ(release.Describe(), "exit code 0");
        // Writing COMMIT and closing the pipe ends cat, which gives the client's shell the end of
        // its input. Its exit code therefore tells whether the commit succeeded in spite of the
        // import's retries.
        const CProcessResult held = holder.Wait();
        EXPECT_EQ(held.Describe(), "exit code 0") << held.errorOutput.Text();
        return bImported;
    }

    CIntakeFolders m_folders;
};

TEST_F(DatabaseImportTest, AnImportReplacesTheTableWhereverTheFileLies) {
    const CDatabase database(kShell, m_folders.DatabaseFolder());
    // The last three paths below are relative and are resolved against this folder.
    const CWorkingDirectory workingDirectory(m_folders.DropFolder());
    fs::create_directory(m_folders.Drop("a \"b\" \\ c"));
    // Each path means something else to a program that reads it loosely: quotes, a backslash and
    // blanks end or alter a quoted argument, a leading | makes the sqlite3 shell's .import run a
    // command, a leading - looks like an option and file: looks like a URI. All have to be taken
    // as plain file names.
    const std::string cases[] = {
        m_folders.Drop("nominalroll.csv"),
        m_folders.Drop("a \"b\" \\ c/roll 'one'.csv"),
        "|touch pwned.csv",
        "-roll.csv",
        "file:roll.csv?mode=memory",
    };
    // Not reset between cases, since the wall isn't either. From the second case on the rebuilt
    // wall holds the same rows as before, and its version still has to rise by one.
    int iWallVersion = 0;
    for (const auto& sCsvFilePath : cases) {
        SCOPED_TRACE(sCsvFilePath);
        WriteFile(sCsvFilePath, kCsv);
        // Empties the roll so that every case logs the same counts. Otherwise the first would
        // report Old as removed, and the later ones would find both names there already and add 0.
        RunSql(m_folders.Roll(kRoll), "delete from nominalroll;");
        const CLogCapture log;
        EXPECT_TRUE(database.ImportCsvFile(sCsvFilePath, kRoll, "nominalroll", kCsvColNames,
                                           kDestinationColNames));
        const auto asLine = log.Lines();
        // An ASSERT, because the checks below index these four lines.
        ASSERT_EQ(asLine.size(), 4U);
        EXPECT_TRUE(asLine[0].starts_with(CommandLinePrefix(kShell))) << asLine[0];
        // Ties the two lines together: the script that was deleted is the very one that the shell
        // was told to read.
        EXPECT_EQ(asLine[1], "file Deleted:" + ScriptPathOf(asLine[0]));
        EXPECT_TRUE(LinesMatch({asLine[2]}, {"imported 2 rows from " + sCsvFilePath +
                                             " into nominalroll of korvel_ww1.sl3 in *"}));
        EXPECT_EQ(asLine[3], "the nominal roll of korvel_ww1.sl3 changed: names added 2, "
                             "removed 0, changed 0; poppies dropped 0");
        EXPECT_EQ(Roll(), kImportedRows);
        // The wall came with the roll, in the same step.
        EXPECT_EQ(Wall(), kImportedWall);
        EXPECT_EQ(WallVersion(), std::to_string(++iWallVersion));
        // The rows were staged outside the roll database; an older staging table went.
        EXPECT_EQ(SelectTexts(m_folders.Roll(kRoll),
                              "select name from sqlite_schema where name like 'csv%'"),
                  std::vector<std::string>{});
        EXPECT_EQ(ReadFile(sCsvFilePath), kCsv);
        EXPECT_TRUE(m_folders.ImportFilesLeft().empty());
        // Nor does the server keep the removed staging file open, which would keep its space.
        EXPECT_EQ(OpenStagingFiles(), std::vector<std::string>{});
    }
    EXPECT_FALSE(fs::exists(m_folders.Drop("pwned")));
}

TEST_F(DatabaseImportTest, AnImportOfTheNominalRollSaysWhoCameWhoLeftWhoChangedAndWhosePoppyWent) {
    struct Case {
        // Shown by SCOPED_TRACE when a check fails, so it should tell the cases apart.
        const char* sCondition;
        const char* sBefore; // the roll and wall before the import, besides 7|S7|Old|Row
        const char* sCsv;
        std::string sChanged; // after "changed: "
        // What IsLoss() has to answer. The cases expect true when a poppy is dropped, and also
        // without one when a roll of three names shrinks to one. One name removed while another is
        // added is no loss.
        bool bLoss;
    };
    // People are matched by id. In the second case the roll goes from 7, 8, 9 to 7, 9, 10: 10 is
    // added, 8 is removed along with poppy 5, and 9 counts as changed because Green became Greene.
    // In the last case the old id is the text x7 and the new one the number 7, so the same service
    // number and name still count as one removed and one added.
    const Case cases[] = {
        {"the same roll again", "", "ID|Service|Last|First\n7|S7|Old|Row\n",
         "names added 0, removed 0, changed 0; poppies dropped 0", false},
        {"a new name, a changed name, one that left with its poppy",
         "insert into nominalroll (id, service_id, last_name, first_name) values "
         "(8, 'S8', 'Gone', 'Ann'), (9, 'S9', 'Green', 'Bo');"
         "insert into wall values (7, 1, NULL, NULL), (8, 2, 5, '2026-11-11'), (9, 3, 0, NULL);",
         "ID|Service|Last|First\n7|S7|Old|Row\n9|S9|Greene|Bo\n10|S10|New|Cy\n",
         "names added 1, removed 1, changed 1; poppies dropped 1", true},
        {"a header line alone", "insert into wall values (7, 1, 3, '2026-11-11');",
         "ID|Service|Last|First\n", "names added 0, removed 1, changed 0; poppies dropped 1", true},
        {"half the names gone, without a poppy",
         "insert into nominalroll (id, service_id, last_name, first_name) values "
         "(8, 'S8', 'Two', 'B'), (9, 'S9', 'Three', 'C');",
         "ID|Service|Last|First\n7|S7|Old|Row\n",
         "names added 0, removed 2, changed 0; poppies dropped 0", true},
        {"an id that was text before", "update nominalroll set id = 'x7';",
         "ID|Service|Last|First\n7|S7|Old|Row\n",
         "names added 1, removed 1, changed 0; poppies dropped 0", false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        const CIntakeFolders& folders = m_folders;
        // Undoes the case before: its import replaced the roll and rebuilt the wall, while the
        // expected counts assume that only 7|S7|Old|Row is there.
        RunSql(folders.Roll(kRoll), "delete from nominalroll; delete from wall;"
                                    "insert into nominalroll (id, service_id, last_name, "
                                    "first_name) values (7, 'S7', 'Old', 'Row');");
        RunSql(folders.Roll(kRoll), testCase.sBefore);
        WriteFile(folders.Drop("roll.csv"), testCase.sCsv);
        const CDatabase database(kShell, folders.DatabaseFolder());
        const CLogCapture log;
        const CImportResult result = database.ImportCsvFile(
            folders.Drop("roll.csv"), kRoll, "nominalroll", kCsvColNames, kDestinationColNames);
        ASSERT_TRUE(result);
        EXPECT_EQ(log.Lines().back(),
                  "the nominal roll of korvel_ww1.sl3 changed: " + testCase.sChanged);
        // Checked before it is dereferenced. An import of the nominal roll has to fill it even
        // when nothing changed, as in the first case.
        ASSERT_TRUE(result.changes);
        EXPECT_EQ(result.changes->IsLoss(), testCase.bLoss);
    }
    // Another table says nothing of the kind.
    WriteFile(m_folders.Drop("honours.csv"), "ID|Award\n1|MC\n");
    const CLogCapture log;
    const CImportResult result =
        CDatabase(kShell, m_folders.DatabaseFolder())
            .ImportCsvFile(m_folders.Drop("honours.csv"), kRoll, "honours", "ID,Award", "id,award");
    ASSERT_TRUE(result);
    // Empty rather than all zeros, so that a caller can tell "not the nominal roll" from "the roll
    // stayed the same".
    EXPECT_EQ(result.changes, std::nullopt);
    EXPECT_FALSE(log.HasLineStartingWith("the nominal roll of"));
}

TEST_F(DatabaseImportTest,
       AnImportGivesTheRowsTheirTypesRowidsAndPlacesWhateverTheMakeOfTheTables) {
    constexpr const char* kWall = "CREATE TABLE wall (nominalroll_id INTEGER PRIMARY KEY, "
                                  "display_index INTEGER, poppy_id INTEGER, poppy_date TEXT);";
    const std::vector<std::string> kByRow = {"1|integer|42|text|2.50|Smith",
                                             "2|integer|7|text|S7|brown"};
    const std::vector<std::string> kById = {"7|integer|7|text|S7|brown",
                                            "42|integer|42|text|2.50|Smith"};
    struct Case {
        const char* sCondition;
        std::string sTables;
        std::vector<std::string> asRoll;
        const char* sOtherSelect = "select 'nothing else'"; // something else the import did
        std::vector<std::string> asOther = {"nothing else"};
    };
    const Case cases[] = {
        {"as made by the schema", "", kByRow},
        {"an index on each table",
         "CREATE INDEX roll_name ON nominalroll (last_name COLLATE NOCASE);"
         "CREATE INDEX wall_place ON wall (display_index);",
         kByRow,
         "select name from sqlite_schema where type = 'index' and sql is not null order by name",
         {"roll_name", "wall_place"}},
        {"the id as the rowid",
         "DROP TABLE nominalroll; CREATE TABLE nominalroll (id INTEGER PRIMARY KEY, service_id "
         "TEXT, last_name TEXT, first_name TEXT, second_name TEXT, third_name TEXT);",
         kById},
        {"the id as the rowid, never used twice",
         "DROP TABLE nominalroll; CREATE TABLE nominalroll (id INTEGER PRIMARY KEY AUTOINCREMENT, "
         "service_id TEXT, last_name TEXT, first_name TEXT, second_name TEXT, third_name TEXT);",
         kById},
        {"a numeric service number",
         "DROP TABLE nominalroll; CREATE TABLE nominalroll (id INTEGER, service_id NUMERIC, "
         "last_name TEXT, first_name TEXT, second_name TEXT, third_name TEXT);",
         {"1|integer|42|real|2.5|Smith", "2|integer|7|text|S7|brown"}},
        {"service numbers compared without case",
         "DROP TABLE nominalroll; CREATE TABLE nominalroll (id INTEGER, service_id TEXT COLLATE "
         "NOCASE, last_name TEXT, first_name TEXT, second_name TEXT, third_name TEXT);",
         kByRow},
        {"a trigger on the roll",
         "CREATE TABLE seen (id); CREATE TRIGGER counted AFTER INSERT ON nominalroll "
         "BEGIN INSERT INTO seen VALUES (new.id); END;",
         kByRow,
         "select id from seen order by rowid",
         {"7", "42", "7"}}, // the row of the roll before, then the file's
        // Last: the mode stays with the file.
        {"in WAL mode",
         "DROP TABLE nominalroll; CREATE TABLE nominalroll (id INTEGER, service_id TEXT, "
         "last_name TEXT, first_name TEXT, second_name TEXT, third_name TEXT);"
         "PRAGMA journal_mode = WAL;",
         kByRow,
         "PRAGMA journal_mode",
         {"wal"}},
    };
    WriteFile(m_folders.Drop("nominalroll.csv"),
              "ID|Service|Last|First\n0042|2.50|Smith|John\n7|S7|brown|Ann\n");
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        RunSql(m_folders.Roll(kRoll),
               std::string("DROP TABLE IF EXISTS seen; DROP TABLE wall;") + kWall +
                   "DELETE FROM nominalroll;" + testCase.sTables +
                   "INSERT INTO nominalroll (id, service_id, last_name, first_name) "
                   "VALUES (7, 'S7', 'Old', 'Row');"
                   "INSERT INTO wall VALUES (7, 1, 3, '2026-11-11');");
        EXPECT_TRUE(CDatabase(kShell, m_folders.DatabaseFolder())
                        .ImportCsvFile(m_folders.Drop("nominalroll.csv"), kRoll, "nominalroll",
                                       kCsvColNames, kDestinationColNames));
        EXPECT_EQ(SelectTexts(m_folders.Roll(kRoll),
                              "select rowid || '|' || typeof(id) || '|' || id || '|' || "
                              "typeof(service_id) || '|' || service_id || '|' || last_name "
                              "from nominalroll order by rowid"),
                  testCase.asRoll);
        EXPECT_EQ(Wall(), (std::vector<std::string>{"7|1|3", "42|2|NULL"}));
        EXPECT_EQ(SelectTexts(m_folders.Roll(kRoll), testCase.sOtherSelect), testCase.asOther);
        EXPECT_EQ(SelectTexts(m_folders.Roll(kRoll), "pragma integrity_check"),
                  std::vector<std::string>{"ok"});
    }
}

// The client writes nothing, which leaves the waiting itself as the only thing tested. The
// counterpart, where the wait runs out, is the locked case of
// AFailedImportChangesNothingAndSaysWhy.
TEST_F(DatabaseImportTest, AnImportWaitsForAnotherProgramsWriteLock) {
    EXPECT_TRUE(ImportOnceTheLockIsWaitedFor(""));
    EXPECT_EQ(Roll(), kImportedRows);
    EXPECT_EQ(Wall(), kImportedWall);
}

TEST_F(DatabaseImportTest, WhatADisplayClientWritesWhileTheImportWaitsForTheLockIsKept) {
    // Smith (1) is new, Brown (2) stays, Old (7) leaves.
    constexpr const char* kBefore =
        "delete from nominalroll;"
        "insert into nominalroll (id, service_id, last_name, first_name) "
        "values (2, 'S2', 'Brown, Jr', 'Ann'), (7, 'S7', 'Old', 'Row');"
        "insert into wall values (2, 1, 5, x'00'), (7, 2, NULL, NULL);";
    constexpr const char* kSelectPoppies =
        "select nominalroll_id || '|' || display_index || '|' || quote(poppy_id) || '|' || "
        "quote(poppy_date) from wall order by display_index";
    struct Case {
        const char* sCondition;
        const char* sClientSql; // written by the other program before the import takes the lock
        std::vector<std::string> asWall;
        const char* sChanged;                              // after "changed: "
        const char* sKeptSelect = "select 'nothing else'"; // what else the other program wrote
        std::vector<std::string> asKept = {"nothing else"};
    };
    const Case cases[] = {
        {"nothing",
         "",
         {"2|1|5|X'00'", "1|2|NULL|NULL"},
         "names added 1, removed 1, changed 0; poppies dropped 0"},
        {"a poppy placed on a newcomer's row",
         "insert into wall values (1, 9, 13, '2026-11-11');",
         {"2|1|5|X'00'", "1|2|13|'2026-11-11'"},
         "names added 1, removed 1, changed 0; poppies dropped 0"},
        {"a poppy changed",
         "update wall set poppy_id = 12, poppy_date = x'01' where nominalroll_id = 2;",
         {"2|1|12|X'01'", "1|2|NULL|NULL"},
         "names added 1, removed 1, changed 0; poppies dropped 0"},
        {"a poppy taken away",
         "update wall set poppy_id = NULL, poppy_date = NULL where nominalroll_id = 2;",
         {"2|1|NULL|NULL", "1|2|NULL|NULL"},
         "names added 1, removed 1, changed 0; poppies dropped 0"},
        {"a poppy placed on a person who leaves",
         "update wall set poppy_id = 14, poppy_date = '2026-11-11' where nominalroll_id = 7;",
         {"2|1|5|X'00'", "1|2|NULL|NULL"},
         "names added 1, removed 1, changed 0; poppies dropped 1"},
        {"the roll changed as well",
         "update nominalroll set first_name = 'Annie' where id = 2;"
         "update wall set poppy_id = 15 where nominalroll_id = 2;",
         {"2|1|15|X'00'", "1|2|NULL|NULL"},
         "names added 1, removed 1, changed 1; poppies dropped 0"},
        {"the display settings changed besides",
         "update config set names_per_day_increment = 40;"
         "update wall set poppy_id = 16 where nominalroll_id = 2;",
         {"2|1|16|X'00'", "1|2|NULL|NULL"},
         "names added 1, removed 1, changed 0; poppies dropped 0",
         "select names_per_day_increment from config",
         {"40"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        RunSql(m_folders.Roll(kRoll), std::string("delete from wall;") + kBefore);
        const CLogCapture log;
        EXPECT_TRUE(ImportOnceTheLockIsWaitedFor(testCase.sClientSql));
        EXPECT_EQ(Roll(), kImportedRows);
        EXPECT_EQ(SelectTexts(m_folders.Roll(kRoll), kSelectPoppies), testCase.asWall);
        EXPECT_EQ(log.Lines().back(),
                  std::string("the nominal roll of korvel_ww1.sl3 changed: ") + testCase.sChanged);
        EXPECT_EQ(SelectTexts(m_folders.Roll(kRoll), testCase.sKeptSelect), testCase.asKept);
        EXPECT_EQ(SelectTexts(m_folders.Roll(kRoll), "pragma integrity_check"),
                  std::vector<std::string>{"ok"});
    }
}

TEST_F(DatabaseImportTest, ADisplayClientWritesAtWillWhileTheShellReadsTheFile) {
    RunSql(m_folders.Roll(kRoll), "delete from nominalroll;"
                                  "insert into nominalroll (id, service_id, last_name, first_name) "
                                  "values (1, 'S1', 'Smith', 'John');"
                                  "insert into wall values (1, 1, NULL, NULL);");
    // The stand-in for the shell says where it is and waits for the test: before the real shell
    // starts, and once it has staged the rows but before it ends.
    const std::string sTell = m_folders / "tell";
    const std::string sGo = m_folders / "go";
    ASSERT_EQ(RunProcess({"/usr/bin/mkfifo", sTell, sGo}).Describe(), "exit code 0");
    // Passes its arguments on unchanged with "$@" and ends with the real shell's exit status,
    // saved before the second pause; otherwise the import would see the status of the last read.
    const std::string sShell = m_folders.Executable(
        "sqlite3-that-pauses", "echo reading > '" + sTell + "'; read go < '" + sGo +
                                   "'\n/usr/bin/sqlite3 \"$@\"\nstatus=$?\necho staged > '" +
                                   sTell + "'; read go < '" + sGo + "'\nexit $status\n");
    const CDatabase database(sShell, m_folders.DatabaseFolder());
    WriteFile(m_folders.Drop("nominalroll.csv"), kCsv);
    bool bImported = false;
    std::thread importing([&] {
        bImported = static_cast<bool>(database.ImportCsvFile(m_folders.Drop("nominalroll.csv"),
                                                             kRoll, "nominalroll", kCsvColNames,
                                                             kDestinationColNames));
    });
    // Results are collected and checked after the thread has joined. Leaving the test early would
    // destroy a joinable thread and leave the shell waiting on its pipe.
    struct Seen {
        std::string sShellSaid;
        std::string sWrite; // what a display client's write met: "done" or SQLite's error
    };
    std::vector<Seen> aSeen;
    // Two rounds for the script's two pauses. With fewer the shell would wait for ever, with more
    // this loop would. The numbers differ so that the final wall shows which write it kept.
    for (const int iPoppy : {11, 12}) {
        std::string sSaid;
        std::ifstream(sTell) >> sSaid;
        // A client that does not wait at all: any lock held now makes it fail.
        std::string sWrite = "done";
        // An error is kept as text, so that the loop goes on to release the shell even when the
        // write fails.
        try {
            // Lives only inside the try block: the client's connection is closed before the shell
            // is told to go on.
            sqlite::connection client(m_folders.Roll(kRoll));
            client.busy_timeout(0);
            client.exec("update wall set poppy_id = " + std::to_string(iPoppy) +
                        ", poppy_date = '2026-11-11' where nominalroll_id = 1");
        } catch (const sqlite::sqlite_error& e) {
            sWrite = e.what();
        }
        aSeen.push_back({sSaid, sWrite});
        // The line break ends the script's read. The temporary stream closes at the end of the
        // statement, which flushes it.
        std::ofstream(sGo) << "go\n";
    }
    importing.join();
    EXPECT_TRUE(bImported);
    ASSERT_EQ(aSeen.size(), 2U);
    EXPECT_EQ(aSeen[0].sShellSaid, "reading");
    EXPECT_EQ(aSeen[0].sWrite, "done");
    EXPECT_EQ(aSeen[1].sShellSaid, "staged");
    EXPECT_EQ(aSeen[1].sWrite, "done");
    // The poppy placed last stays with its person on the rebuilt wall.
    EXPECT_EQ(Wall(), (std::vector<std::string>{"2|1|NULL", "1|2|12"}));
}

TEST_F(DatabaseImportTest, AJournalLeftByAShellThatDidNotConfirmIsRolledBackForReadersAtOnce) {
    // The stand-in for the shell writes to the roll database itself and dies half-way through its
    // transaction, too large for its page cache, so that the journal it leaves is hot.
    const std::string sHalfWrite = m_folders / "half-write.sql";
    // A cache of two pages makes SQLite write changed pages to the database file before any
    // commit. The recursive query adds the ids 8 to 2000, 1993 rows, far more than fits. The
    // process that .system starts is a child of the sqlite3 shell, so $PPID is that shell, and
    // signal 9 gives it no chance to roll back.
    WriteFile(sHalfWrite,
              "PRAGMA cache_size = 2;\nBEGIN;\nUPDATE nominalroll SET last_name = 'Half';\n"
              "WITH RECURSIVE n(i) AS (SELECT 8 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
              "INSERT INTO nominalroll (id, last_name) SELECT i, 'Someone' FROM n;\n"
              ".system kill -9 $PPID\n");
    // Ignores the arguments that the import passes and feeds its own SQL to the real shell. The
    // exit status 1 tells the import that the shell failed.
    const std::string sShell = m_folders.Executable("sqlite3-that-dies-writing",
                                                    "/usr/bin/sqlite3 '" + m_folders.Roll(kRoll) +
                                                        "' < '" + sHalfWrite + "'\nexit 1\n");
    const CDatabase database(sShell, m_folders.DatabaseFolder());
    WriteFile(m_folders.Drop("nominalroll.csv"), kCsv);
    const CLogCapture log;
    EXPECT_FALSE(database.ImportCsvFile(m_folders.Drop("nominalroll.csv"), kRoll, "nominalroll",
                                        kCsvColNames, kDestinationColNames));
    EXPECT_TRUE(log.HasLineStartingWith("rolled back an import that did not finish in " +
                                        std::string(kRoll)));
    // A program that may only read opens the database again and finds the roll as it was.
    const CProcessResult reader =
        RunProcess({"/usr/bin/sqlite3", "-readonly", m_folders.Roll(kRoll),
                    "select count(*) from nominalroll"});
    // A connection opened read-only can't roll back a hot journal and would fail on it. It runs
    // before Roll() opens the database, so success shows that the import itself had already done
    // the rollback.
    EXPECT_EQ(reader.Describe(), "exit code 0") << reader.errorOutput.Text();
    // The old name is back instead of Half, and none of the added ids is left.
    EXPECT_EQ(Roll(), kOldRows);
}

TEST_F(DatabaseImportTest, AFailedImportChangesNothingAndSaysWhy) {
    const std::string sMissingFolder = m_folders / "missing";
    // The cases fill these fields by position, so a new field belongs at the end, with a default.
    struct Case {
        const char* sCondition;
        std::string sCsvFilePath;
        // An empty text makes an empty file, which is a different failure from no file at all.
        std::optional<std::string> sContent; // none: no file
        std::string sShell = kShell;
        std::optional<std::string> sTmpdir; // none: the script folder
        bool bLocked = false;
        // Lists the log in order, which also shows how far the import got: without a command line
        // at the front, the shell was never started.
        std::vector<std::string> asLine; // as LinesMatch reads them
        // Statements that break the roll database for the case, and mend it afterwards.
        const char* sBreak = "";
        const char* sMend = "";
    };
    // The temporary script has to be deleted in every case that got as far as creating it, even
    // when the shell couldn't start.
    const std::string sScript = "file Deleted:" + m_folders.ScriptFolder() + "/korvel_wall_sever_*";
    auto failed = [](const std::string& sPath) {
        return "unable to import csv file: " + sPath + " database: korvel_ww1.sl3";
    };
    const std::string sNoFirst = m_folders.Drop("no first.csv");
    const std::string sGone = m_folders.Drop("gone.csv");
    const std::string sEmpty = m_folders.Drop("empty.csv");
    const std::string sRoll = m_folders.Drop("nominalroll.csv");
    // When the database is locked, the command line and the deleted script still come first:
    // staging needs no lock on the roll, and only the write afterwards fails. With id 1 in both
    // rows, just the second counts as not unique, hence "1 rows" and row 2. With the wall renamed,
    // the roll is not replaced either, since the two are written together or not at all.
    const Case cases[] = {
        {"a column the file lacks",
         sNoFirst,
         "ID|Service|Last\n1|S1|Smith\n",
         kShell,
         {},
         false,
         {CommandLinePrefix(kShell) + "*",
          "sqlite shell exit code 1: Parse error near line 10: no such column: First*", sScript,
          failed(sNoFirst),
          "the header of " + sNoFirst +
              " lacks the mapped column First; the file's columns are: ID, Service, Last"}},
        {"a file that does not exist",
         sGone,
         {},
         kShell,
         {},
         false,
         {"open " + sGone + ": No such file or directory", failed(sGone)}},
        {"an empty file",
         sEmpty,
         "",
         kShell,
         {},
         false,
         {CommandLinePrefix(kShell) + "*", "sqlite shell exit code 1: " + sEmpty + ": empty file",
          sScript, failed(sEmpty)}},
        {"a database locked by another connection",
         sRoll,
         kCsv,
         kShell,
         {},
         true,
         {CommandLinePrefix(kShell) + "*", sScript,
          "exception import csv file korvel_ww1.sl3: The database file is locked: database is "
          "locked",
          failed(sRoll)}},
        {"ids that are not unique integers",
         sRoll,
         "ID|Service|Last|First\n1|S1|Smith|John\n1|S2|Brown|Ann\n",
         kShell,
         {},
         false,
         {CommandLinePrefix(kShell) + "*", sScript,
          "1 rows of nominalroll have an id that is not a unique integer; the first is row 2 of "
          "the "
          "file, id 1",
          failed(sRoll)}},
        {"a wall that cannot be rebuilt",
         sRoll,
         kCsv,
         kShell,
         {},
         false,
         {CommandLinePrefix(kShell) + "*", sScript,
          "exception update display index korvel_ww1.sl3: *",
          "`korvel_ww1.sl3` in " + m_folders.DatabaseFolder() + " has no table `wall`; *",
          failed(sRoll)},
         "alter table wall rename to wall_aside;",
         "alter table wall_aside rename to wall;"},
        {"a shell that cannot be started",
         sRoll,
         kCsv,
         m_folders / "no-sqlite3",
         {},
         false,
         {CommandLinePrefix(m_folders / "no-sqlite3") + "*", "No such file or directory", sScript,
          failed(sRoll),
          "the sqlite3 shell `" + m_folders / "no-sqlite3" +
              "` does not exist or is not executable; every import fails until PathSqliteCmd in "
              "the settings file names it"}},
        {"no temporary folder for the script",
         sRoll,
         kCsv,
         kShell,
         sMissingFolder,
         false,
         {"get temp file path failed:", "temporary folder: No such file or directory",
          failed(sRoll)}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        if (testCase.sContent) {
            WriteFile(testCase.sCsvFilePath, *testCase.sContent);
        }
        // The short timeout makes the locked case give up after a tenth of a second.
        const CDatabase database(testCase.sShell, m_folders.DatabaseFolder(), kShortBusyTimeout);
        RunSql(m_folders.Roll(kRoll), testCase.sBreak);
        std::vector<std::string> asLine;
        // Starts as true, so that the check below can pass only if the import really reported
        // failure.
        bool bImported = true;
        {
            const CLogCapture log;
            const CEnvironmentVariable tmpdir("TMPDIR",
                                              testCase.sTmpdir.value_or(m_folders.ScriptFolder()));
            // Holds a connection only for the locked case. It is destroyed at the end of the
            // block, and closing it ends the open transaction; the statements and checks after the
            // block would otherwise meet the lock themselves.
            std::optional<sqlite::connection> lock;
            if (testCase.bLocked) {
                lock.emplace(m_folders.Roll(kRoll));
                lock->exec("BEGIN EXCLUSIVE");
            }
            bImported = static_cast<bool>(database.ImportCsvFile(
                testCase.sCsvFilePath, kRoll, "nominalroll", kCsvColNames, kDestinationColNames));
            // Copied out while the capture still exists, as the checks run after the block.
            asLine = log.Lines();
        }
        // Comes before the checks, because Wall() and WallVersion() need the table under its usual
        // name.
        RunSql(m_folders.Roll(kRoll), testCase.sMend);
        EXPECT_FALSE(bImported);
        EXPECT_TRUE(LinesMatch(asLine, testCase.asLine));
        EXPECT_EQ(Roll(), kOldRows);
        // Dropping an older staging table is part of a successful import only, so here the row
        // must still be there.
        EXPECT_EQ(Staging(), kOldStaging);
        EXPECT_EQ(Wall(), std::vector<std::string>{});
        // Stays 0 through all the cases: no failed import may leave even a mark that the wall was
        // written, though its rows look the same.
        EXPECT_EQ(WallVersion(), "0");
        EXPECT_TRUE(m_folders.ImportFilesLeft().empty());
    }
}

} // namespace
