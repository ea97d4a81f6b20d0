/*
 * Runs the CSV loader against real roll databases and the sqlite3 shell, and checks the log, the
 * tables and the files left in the drop folder. Constructing a loader makes a first pass over the
 * files already there; a later PollDropFolder makes a pass only when the folder has changed. A
 * pass imports mapped files through the shell, deletes those that went in, and afterwards rebuilds
 * the walls of the databases concerned. CConflictIntake supplies folders, mappings and expected
 * log lines. Tests that compare the log create the database before the capture starts, which keeps
 * its own start-up lines out.
 */
#include "CsvLoader.h"
#include "Database.h"
#include "IntakeFolders.h"
#include "LogCapture.h"
#include "SqlFixture.h"
#include "TempFolder.h"
#include "connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

namespace {

namespace fs = std::filesystem;

constexpr const char* kShell = "/usr/bin/sqlite3";
constexpr const char* kWw1 = "korvel_ww1.sl3";
// The Unit column is not in the mapping made below, so these rows also show that an unmapped
// column does not hinder the import.
constexpr const char* kRollCsv = "ID|Service|Last|First|Unit\n"
                                 "1|S1|Smith|John|2nd\n"
                                 "2|S2|Brown|Ann|3rd\n";
constexpr const char* kHonoursCsv = "ID|Award\n1|MC\n";
constexpr const char* kSelectRoll = "select id || '|' || last_name from nominalroll order by rowid";
constexpr const char* kSelectHonours = "select id || '|' || award from honours order by rowid";
constexpr const char* kSelectWall =
    "select nominalroll_id || '|' || display_index from wall order by display_index";
// The tests use this value as a count of wall rebuilds: it reads 0 while none has run and 1 after
// one pass, however many files that pass imported.
constexpr const char* kSelectWallVersion = "select change_id from version where table_name='wall'";
const std::vector<std::string> kImportedRoll = {"1|Smith", "2|Brown"};
const std::vector<std::string> kImportedHonours = {"1|MC"};
const std::vector<std::string> kImportedWall = {"2|1", "1|2"}; // Brown before Smith
const std::vector<std::string> kNoRows;

// The intake of one conflict: its roll database, with NominalRoll.csv mapped to the nominal roll
// and honours.csv to the honours table.
class CConflictIntake : public CIntakeFolders {
public:
    // The two column lists of a mapping pair up by position, so Last goes into last_name. They are
    // separated by commas although the files themselves use a bar.
    CConflictIntake() {
        MakeRollDatabase(kWw1);
        Map("NominalRoll.csv", kWw1, "nominalroll", "ID,Service,Last,First",
            "id,service_id,last_name,first_name");
        Map("honours.csv", kWw1, "honours", "ID,Award", "id,award");
    }

    std::shared_ptr<CDatabase> Database(const std::string& sShell = kShell) const {
        return std::make_shared<CDatabase>(sShell, DatabaseFolder());
    }
    std::vector<std::string> Select(const char* sSelect,
                                    const std::string& sDatabaseName = kWw1) const {
        return SelectTexts(Roll(sDatabaseName), sSelect);
    }
    // The lines the shell's run logs, as LinesMatch reads them.
    std::vector<std::string> ShellRun(const std::string& sDatabaseName = kWw1,
                                      const std::string& sShell = kShell) const {
        // The tail of the script's name is not fixed here, so a star stands for it. Keep the
        // command line first and the deletion last: the failed import test puts the shell's error
        // lines between front() and back().
        return {sShell + " \"" + Roll(sDatabaseName) + "\" \".read " + ScriptFolder() +
                    "/korvel_wall_sever_*",
                "file Deleted:" + ScriptFolder() + "/korvel_wall_sever_*"};
    }
    // The lines of a successful import of the drop folder's file sName.
    std::vector<std::string> Imported(const std::string& sName,
                                      const std::string& sDatabaseName = kWw1) const {
        // The dropped file is deleted after the script has run, so its line comes last; a failed
        // import has no such line.
        auto asLine = ShellRun(sDatabaseName);
        asLine.push_back("file Deleted:" + Drop(sName));
        return asLine;
    }
};

std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> aasLine) {
    std::vector<std::string> asLine;
    for (const auto& asPart : aasLine) {
        asLine.insert(asLine.end(), asPart.begin(), asPart.end());
    }
    return asLine;
}

// Lines of one pass about several files, whose order is the folder's.
std::vector<std::string> Sorted(std::vector<std::string> asLine) {
    std::sort(asLine.begin(), asLine.end());
    return asLine;
}

TEST(CsvLoader, TheLoaderImportsWhatAlreadyLiesInTheFolderAsItStarts) {
    const CConflictIntake intake;
    // The file has to look old: one modified within the last second before the loader starts could
    // be taken for a file still being written and left for a later poll.
    WriteOldFile(intake.Drop("NominalRoll.csv"), kRollCsv);
    const auto pDatabase = intake.Database();
    // A relative folder is taken from the working directory.
    const CWorkingDirectory workingDirectory(intake.ScriptFolder());
    const CLogCapture log;
    const CCsvLoader loader("../drop", pDatabase);
    EXPECT_TRUE(LinesMatch(log.Lines(), Joined({{"CCsvLoader full path:" + intake.DropFolder()},
                                                intake.Imported("NominalRoll.csv")})));
    EXPECT_EQ(intake.Select(kSelectRoll), kImportedRoll);
    EXPECT_EQ(intake.Select(kSelectWall), kImportedWall);
    EXPECT_EQ(intake.Select(kSelectWallVersion), std::vector<std::string>{"1"});
    EXPECT_TRUE(intake.DropFolderNames().empty());
}

TEST(CsvLoader, APollImportsEachMappedFileThatArrivedAndLeavesTheRest) {
    struct Case {
        const char* sCondition;
        std::function<void(const CConflictIntake&)> deliver;
        // What PollDropFolder returns: true once an import was attempted, false when the pass only
        // met names it does not know.
        bool bProcessed;
        std::function<std::vector<std::string>(const CConflictIntake&)> lines;
        std::vector<std::string> asLeft;
        std::vector<std::string> asRoll;
        std::string sWallVersion;
    };
    // Leaves a closed write behind as an event, but no file. Making a sub-folder does not count as
    // a change, so without this the poll would not list the folder at all and the sub-folder's log
    // line would be missing.
    auto writeAndRemove = [](const CConflictIntake& intake) {
        WriteFile(intake.Drop("gone.tmp"), "x");
        fs::remove(intake.Drop("gone.tmp"));
    };
    const Case cases[] = {
        {"a mapped file",
         [](const CConflictIntake& intake) { WriteFile(intake.Drop("NominalRoll.csv"), kRollCsv); },
         true,
         [](const CConflictIntake& intake) { return intake.Imported("NominalRoll.csv"); },
         {},
         kImportedRoll,
         "1"},
        {"a name that differs from the mapping in the case of its letters",
         [](const CConflictIntake& intake) { WriteFile(intake.Drop("NOMINALROLL.CSV"), kRollCsv); },
         true,
         [](const CConflictIntake& intake) { return intake.Imported("NOMINALROLL.CSV"); },
         {},
         kImportedRoll,
         "1"},
        {"a file without a mapping",
         [](const CConflictIntake& intake) { WriteFile(intake.Drop("notes.txt"), "x"); },
         false,
         [](const CConflictIntake&) {
             return std::vector<std::string>{
                 "CsvLoader did not know what to do with file:notes.txt"};
         },
         {"notes.txt"},
         kNoRows,
         "0"},
        {"a sub-folder",
         [&writeAndRemove](const CConflictIntake& intake) {
             // The name starts with a mapped name, which shows that the whole name has to match.
             fs::create_directory(intake.Drop("NominalRoll.csv.d"));
             writeAndRemove(intake);
         },
         false,
         [](const CConflictIntake&) {
             return std::vector<std::string>{
                 "CsvLoader did not know what to do with file:NominalRoll.csv.d"};
         },
         {"NominalRoll.csv.d"},
         kNoRows,
         "0"},
        {"an empty folder",
         writeAndRemove,
         false,
         [](const CConflictIntake&) { return std::vector<std::string>{}; },
         {},
         kNoRows,
         "0"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        const CConflictIntake intake;
        CCsvLoader loader(intake.DropFolder(), intake.Database());
        const CLogCapture log;
        // Delivery comes after the loader's own first pass, so an import can only come from the
        // poll below.
        testCase.deliver(intake);
        EXPECT_EQ(loader.PollDropFolder(), testCase.bProcessed);
        EXPECT_TRUE(LinesMatch(log.Lines(), testCase.lines(intake)));
        EXPECT_EQ(intake.DropFolderNames(), testCase.asLeft);
        EXPECT_EQ(intake.Select(kSelectRoll), testCase.asRoll);
        EXPECT_EQ(intake.Select(kSelectWallVersion),
                  std::vector<std::string>{testCase.sWallVersion});
    }
}

TEST(CsvLoader, APollWithNothingNewListsNothing) {
    const CConflictIntake intake;
    WriteOldFile(intake.Drop("notes.txt"), "x");
    CCsvLoader loader(intake.DropFolder(), intake.Database());
    const CLogCapture log;
    EXPECT_FALSE(loader.PollDropFolder());
    EXPECT_FALSE(loader.PollDropFolder());
    EXPECT_TRUE(log.Lines().empty());

    // A listing would have reported the old file again.
    WriteFile(intake.Drop("more notes.txt"), "x");
    EXPECT_FALSE(loader.PollDropFolder());
    // One new file makes the loader list the whole folder, so both names appear; they are sorted
    // because the listing has no fixed order.
    EXPECT_EQ(Sorted(log.Lines()), (std::vector<std::string>{
                                       "CsvLoader did not know what to do with file:more notes.txt",
                                       "CsvLoader did not know what to do with file:notes.txt"}));
}

TEST(CsvLoader, TwoFilesForOneDatabaseRebuildItsWallOnce) {
    const CConflictIntake intake;
    CCsvLoader loader(intake.DropFolder(), intake.Database());
    WriteFile(intake.Drop("NominalRoll.csv"), kRollCsv);
    WriteFile(intake.Drop("honours.csv"), kHonoursCsv);
    // Both files are closed before this poll, so one pass takes them both. A rebuild after each
    // file would move the version past 1.
    EXPECT_TRUE(loader.PollDropFolder());
    EXPECT_EQ(intake.Select(kSelectRoll), kImportedRoll);
    EXPECT_EQ(intake.Select(kSelectHonours), kImportedHonours);
    EXPECT_EQ(intake.Select(kSelectWall), kImportedWall);
    EXPECT_EQ(intake.Select(kSelectWallVersion), std::vector<std::string>{"1"});
    EXPECT_TRUE(intake.DropFolderNames().empty());
}

TEST(CsvLoader, WallsAreRebuiltAfterAllImportsInTheOrderOfTheDatabaseNames) {
    const CConflictIntake intake;
    // Without a nominal roll each rebuild fails, and its line shows when it ran.
    for (const char* sDatabaseName : {"b_korvel.sl3", "a_korvel.sl3"}) {
        RunSql(intake.Roll(sDatabaseName), "CREATE TABLE honours (id INTEGER, award TEXT);");
        intake.Map(std::string(sDatabaseName) + ".csv", sDatabaseName, "honours", "ID,Award",
                   "id,award");
    }
    CCsvLoader loader(intake.DropFolder(), intake.Database());
    const CLogCapture log;
    // Written b first, so that the order of arrival alone would not give the expected a before b.
    WriteFile(intake.Drop("b_korvel.sl3.csv"), kHonoursCsv);
    WriteFile(intake.Drop("a_korvel.sl3.csv"), kHonoursCsv);
    EXPECT_TRUE(loader.PollDropFolder());
    const auto asLine = log.Lines();
    // Three lines for each of the two imports (command line, script deleted, file deleted) plus
    // one failed rebuild for each database: 2 * 3 + 2 = 8. The rebuilds are the last two, so
    // neither ran between the imports.
    ASSERT_EQ(asLine.size(), 8U);
    EXPECT_TRUE(LinesMatch({asLine.end() - 2, asLine.end()},
                           {"exception update display index a_korvel.sl3: *",
                            "exception update display index b_korvel.sl3: *"}));
    EXPECT_EQ(intake.Select(kSelectHonours, "a_korvel.sl3"), kImportedHonours);
    EXPECT_EQ(intake.Select(kSelectHonours, "b_korvel.sl3"), kImportedHonours);
}

TEST(CsvLoader, MappedNamesMatchWithoutRegardToTheCaseOfAsciiLettersAndTheLaterRowWins) {
    const CConflictIntake intake;
    for (const char* sDatabaseName : {"a_korvel.sl3", "b_korvel.sl3"}) {
        intake.MakeRollDatabase(sDatabaseName);
    }
    intake.Map("Awards.CSV", "a_korvel.sl3", "honours", "ID,Award", "id,award");
    // The same name as the row above once lower-cased, but for another database; the import has to
    // land in this one.
    intake.Map("awards.csv", "b_korvel.sl3", "honours", "ID,Award", "id,award");
    // Lower-cased, this stays Ärzte.csv, while the delivered äRZTE.csv becomes ärzte.csv; the two
    // differ in their first letter and do not match.
    intake.Map("Ärzte.csv", "a_korvel.sl3", "honours", "ID,Award", "id,award");
    CCsvLoader loader(intake.DropFolder(), intake.Database());
    const CLogCapture log;
    WriteFile(intake.Drop("AWARDS.csv"), kHonoursCsv);
    EXPECT_TRUE(loader.PollDropFolder());
    EXPECT_EQ(intake.Select(kSelectHonours, "a_korvel.sl3"), kNoRows);
    EXPECT_EQ(intake.Select(kSelectHonours, "b_korvel.sl3"), kImportedHonours);

    // Only ASCII letters are lower-cased.
    WriteFile(intake.Drop("äRZTE.csv"), kHonoursCsv);
    EXPECT_FALSE(loader.PollDropFolder());
    EXPECT_TRUE(LinesMatch(log.Lines(),
                           Joined({intake.Imported("AWARDS.csv", "b_korvel.sl3"),
                                   {"CsvLoader did not know what to do with file:äRZTE.csv"}})));
}

TEST(CsvLoader, ALoaderWithoutADatabaseImportsNothing) {
    const CConflictIntake intake;
    WriteOldFile(intake.Drop("NominalRoll.csv"), kRollCsv);
    const CLogCapture log;
    // Without a database there are no mappings to look up, so even a roll file counts as unknown
    // and stays in the folder.
    CCsvLoader loader(intake.DropFolder(), nullptr);
    WriteFile(intake.Drop("honours.csv"), kHonoursCsv);
    EXPECT_FALSE(loader.PollDropFolder());
    const auto asLine = log.Lines();
    // One line for the folder, one for the old file in the first pass, and two from the poll,
    // which lists both files again: 1 + 1 + 2 = 4.
    ASSERT_EQ(asLine.size(), 4U);
    EXPECT_EQ(
        std::vector<std::string>(asLine.begin(), asLine.begin() + 2),
        (std::vector<std::string>{"CCsvLoader full path:" + intake.DropFolder(),
                                  "CsvLoader did not know what to do with file:NominalRoll.csv"}));
    EXPECT_EQ(
        Sorted({asLine.begin() + 2, asLine.end()}),
        (std::vector<std::string>{"CsvLoader did not know what to do with file:NominalRoll.csv",
                                  "CsvLoader did not know what to do with file:honours.csv"}));
    EXPECT_EQ(intake.DropFolderNames(),
              (std::vector<std::string>{"NominalRoll.csv", "honours.csv"}));
}

TEST(CsvLoader, AFailedImportKeepsItsFileUntilTheNextSignalledPass) {
    struct Case {
        const char* sCondition;
        const char* sContent;
        bool bLocked;
        std::vector<std::string> asFailure; // the lines after the command line
        // Brings the next signalled pass, with what the import needs to succeed.
        std::function<void(const CConflictIntake&)> signal;
    };
    // The first case is cured by a corrected file, whose closing write also signals the pass. In
    // the second the file was good all along: once the lock is gone, an unrelated notes.txt is
    // enough to have the waiting file tried again.
    const Case cases[] = {
        {"a column the file lacks",
         "ID|Service|Last\n1|S1|Smith\n",
         false,
         {"sqlite shell exit code 1: Parse error near line 9: no such column: First*"},
         [](const CConflictIntake& intake) {
             WriteFile(intake.Drop("NominalRoll.csv"), kRollCsv);
         }},
        {"a database locked by another connection",
         kRollCsv,
         true,
         {"sqlite shell exit code 1: Parse error near line 4: database is locked*"},
         [](const CConflictIntake& intake) { WriteFile(intake.Drop("notes.txt"), "x"); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        const CConflictIntake intake;
        // Contents that a half-finished script would disturb: the old roll entry and the staged
        // row must both survive the failure. The successful import later replaces the old entry.
        RunSql(intake.Roll(kWw1), "insert into nominalroll (id, last_name) values (7, 'Old');"
                                  "create table csvnominalroll (ID TEXT);"
                                  "insert into csvnominalroll values ('staged');");
        CCsvLoader loader(intake.DropFolder(), intake.Database());
        std::vector<std::string> asLine;
        bool bProcessed = false;
        {
            const CLogCapture log;
            // Held only for this block. The lock has to be released before the Select calls and
            // the second poll, which would otherwise meet a locked database too.
            std::optional<sqlite::connection> lock;
            if (testCase.bLocked) {
                lock.emplace(intake.Roll(kWw1));
                lock->exec("BEGIN EXCLUSIVE");
            }
            WriteFile(intake.Drop("NominalRoll.csv"), testCase.sContent);
            bProcessed = loader.PollDropFolder();
            asLine = log.Lines();
        }
        // True even though the import failed: the result says that an import was tried, not that
        // it worked.
        EXPECT_TRUE(bProcessed);
        const auto asShellRun = intake.ShellRun();
        // The shell's own error lines stand between the command line and the deletion of the
        // script, which is removed after a failure as well.
        std::vector<std::string> asExpected{asShellRun.front()};
        asExpected.insert(asExpected.end(), testCase.asFailure.begin(), testCase.asFailure.end());
        asExpected.push_back(asShellRun.back());
        asExpected.push_back("unable to import csv file: " + intake.Drop("NominalRoll.csv") +
                             " database: korvel_ww1.sl3");
        // The rebuild is tried even after a failed import, and the lock makes that fail too. In
        // the other case no such line is expected.
        if (testCase.bLocked) {
            asExpected.push_back("exception update display index korvel_ww1.sl3: *");
        }
        EXPECT_TRUE(LinesMatch(asLine, asExpected));
        EXPECT_EQ(ReadFile(intake.Drop("NominalRoll.csv")), testCase.sContent);
        EXPECT_EQ(intake.Select(kSelectRoll), std::vector<std::string>{"7|Old"});
        EXPECT_EQ(intake.Select("select ID from csvnominalroll"),
                  std::vector<std::string>{"staged"});
        // Nothing new in the folder: the file waits.
        EXPECT_FALSE(loader.PollDropFolder());

        testCase.signal(intake);
        EXPECT_TRUE(loader.PollDropFolder());
        EXPECT_EQ(intake.Select(kSelectRoll), kImportedRoll);
        EXPECT_FALSE(fs::exists(intake.Drop("NominalRoll.csv")));
    }
}

TEST(CsvLoader, AFileStillBeingWrittenIsLeftAloneUntilItsWriterCloses) {
    const CConflictIntake intake;
    CCsvLoader loader(intake.DropFolder(), intake.Database());
    std::ofstream writer(intake.Drop("NominalRoll.csv"), std::ios::binary);
    // The stream stays open on purpose. The flush puts complete lines into the file, so its
    // content alone would look ready to import.
    writer << "ID|Service|Last|First|Unit\n1|S1|Smith|John|2nd\n" << std::flush;
    // This closed file brings the pass. It shows that a file still open neither stops the pass nor
    // gets imported along with the others.
    WriteFile(intake.Drop("honours.csv"), kHonoursCsv);
    const CLogCapture log;
    EXPECT_TRUE(loader.PollDropFolder());
    EXPECT_TRUE(LinesMatch(log.Lines(), intake.Imported("honours.csv")));
    EXPECT_EQ(intake.Select(kSelectRoll), kNoRows);
    EXPECT_EQ(intake.DropFolderNames(), std::vector<std::string>{"NominalRoll.csv"});

    writer << "2|S2|Brown|Ann|3rd\n";
    writer.close();
    EXPECT_TRUE(loader.PollDropFolder());
    EXPECT_EQ(intake.Select(kSelectRoll), kImportedRoll);
    EXPECT_TRUE(intake.DropFolderNames().empty());
}

TEST(CsvLoader, AFileRenamedIntoTheFolderIsImportedAtTheNextPoll) {
    struct Case {
        const char* sCondition;
        std::string sFrom; // inside the temporary folder
    };
    const Case cases[] = {
        {"moved in from outside", "outside.csv"},
        {"renamed inside the drop folder", "drop/NominalRoll.part"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        const CConflictIntake intake;
        // In the second case the file already lies in the drop folder when the loader starts,
        // under a name without a mapping, so the first pass leaves it there.
        WriteOldFile(intake / testCase.sFrom, kRollCsv);
        CCsvLoader loader(intake.DropFolder(), intake.Database());
        EXPECT_FALSE(loader.PollDropFolder());
        fs::rename(intake / testCase.sFrom, intake.Drop("NominalRoll.csv"));
        EXPECT_TRUE(loader.PollDropFolder());
        EXPECT_EQ(intake.Select(kSelectRoll), kImportedRoll);
        EXPECT_TRUE(intake.DropFolderNames().empty());
    }
}

TEST(CsvLoader, AFileArrivingDuringTheFirstPassIsPickedUpByTheNextPoll) {
    const CConflictIntake intake;
    WriteOldFile(intake / "honours.csv", kHonoursCsv);
    WriteOldFile(intake.Drop("NominalRoll.csv"), kRollCsv);
    // The shell of the first import delivers honours.csv into the drop folder, as another
    // program would while the pass runs.
    const std::string sShell = intake / "deliver-then-sqlite3";
    // Moves honours.csv only while it is still outside, because the second import runs the same
    // script and a repeated mv would print an error. The exec then hands all arguments to the real
    // shell, whose exit code becomes the script's.
    WriteFile(sShell, "#!/bin/sh\n"
                      "if [ -e '" +
                          intake / "honours.csv" +
                          "' ]; then\n"
                          "    mv '" +
                          intake / "honours.csv" + "' '" + intake.DropFolder() +
                          "/'\n"
                          "fi\n"
                          "exec " +
                          kShell + " \"$@\"\n");
    fs::permissions(sShell, fs::perms::owner_exec, fs::perm_options::add);
    CCsvLoader loader(intake.DropFolder(), intake.Database(sShell));
    // The constructor's pass has taken NominalRoll.csv and left the file that came meanwhile. Its
    // arrival must not get lost, or the poll below would see no change; that works only if
    // watching begins before the first import runs.
    EXPECT_EQ(intake.DropFolderNames(), std::vector<std::string>{"honours.csv"});
    EXPECT_EQ(intake.Select(kSelectHonours), kNoRows);

    EXPECT_TRUE(loader.PollDropFolder());
    EXPECT_EQ(intake.Select(kSelectHonours), kImportedHonours);
    EXPECT_EQ(intake.Select(kSelectRoll), kImportedRoll);
    EXPECT_TRUE(intake.DropFolderNames().empty());
}

TEST(CsvLoader, ADropFolderThatCannotBeWatchedNeverReportsAChange) {
    struct Case {
        const char* sCondition;
        const char* sFolder; // inside the temporary folder
        int iErrno;
    };
    const Case cases[] = {
        {"a folder that does not exist", "missing", ENOENT},
        {"a file", "file.csv", ENOTDIR},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        const CConflictIntake intake;
        const std::string sFolder = intake / testCase.sFolder;
        // A file cannot be watched as a folder, hence ENOTDIR; the other case needs the path to be
        // absent when the loader starts.
        if (testCase.iErrno == ENOTDIR) {
            WriteFile(sFolder, "x");
        }
        const auto pDatabase = intake.Database();
        const CLogCapture log;
        CCsvLoader loader(sFolder, pDatabase);
        if (testCase.iErrno == ENOENT) {
            // Making the folder afterwards does not help: the loader does not try to watch it
            // again, so the roll file in it stays unimported.
            fs::create_directory(sFolder);
            WriteFile(sFolder + "/NominalRoll.csv", kRollCsv);
        }
        EXPECT_FALSE(loader.PollDropFolder());
        EXPECT_FALSE(loader.PollDropFolder());
        // The failure is logged once; neither of the two polls adds a line.
        EXPECT_EQ(log.Lines(),
                  (std::vector<std::string>{
                      "CCsvLoader full path:" + sFolder,
                      "detect change notification failed error:" + std::to_string(testCase.iErrno) +
                          " dir:[" + sFolder + "]"}));
        EXPECT_EQ(intake.Select(kSelectRoll), kNoRows);
    }
}

} // namespace
