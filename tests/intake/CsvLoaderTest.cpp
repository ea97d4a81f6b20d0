/*
 * Drives the CSV loader against real SQLite databases in a temporary folder and checks, after each
 * pass, the log lines, the table rows and the file names left behind. A test sets up a
 * CConflictIntake, makes a loader from it and puts files into the drop folder. The loader's
 * constructor runs a first pass over what already lies there, and later passes run when the test
 * calls PollDropFolder. Time comes from a clock the test moves, so settle times and retry delays
 * pass without waiting. Where a test must act in the middle of an import, a shell script stands in
 * for the sqlite3 shell and does the deed.
 */
#include "intake/CsvLoader.h"
#include "IntakeFolders.h"
#include "LogCapture.h"
#include "SqlFixture.h"
#include "TempFolder.h"
#include "TestClock.h"
#include "database/Database.h"
#include "intake/ClaimFolder.h"
#include "platform/ProcessRunner.h"
#include "sqlite/connection.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/format.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The real shell must be installed at this path, since the imports run it. Scripts that stand in
// for it mostly do their extra work and then run the real one.
constexpr const char* kShell = "/usr/bin/sqlite3";
constexpr const char* kWw1 = "korvel_ww1.sl3";
// Unit is a column that no mapping names, so each import of this text also shows that surplus
// columns in a file do no harm.
constexpr const char* kRollCsv = "ID|Service|Last|First|Unit\n"
                                 "1|S1|Smith|John|2nd\n"
                                 "2|S2|Brown|Ann|3rd\n";
constexpr const char* kHonoursCsv = "ID|Award\n1|MC\n";
// Each row comes back as one text, such as 1|Smith, and the fixed order lets a test compare the
// result with a plain vector.
constexpr const char* kSelectRoll = "select id || '|' || last_name from nominalroll order by rowid";
constexpr const char* kSelectHonours = "select id || '|' || award from honours order by rowid";
constexpr const char* kSelectWall =
    "select nominalroll_id || '|' || display_index from wall order by display_index";
// The counter grows by one with each rebuild of the wall: 0 in a fresh database, 1 after one
// import, 2 after two. Tests use it to tell how many imports really went through.
constexpr const char* kSelectWallVersion = "select change_id from version where table_name='wall'";
const std::vector<std::string> kImportedRoll = {"1|Smith", "2|Brown"};
const std::vector<std::string> kImportedHonours = {"1|MC"};
// Each entry is the person's id and then the place on the wall, so 2|1 puts Brown, id 2, in the
// first place.
const std::vector<std::string> kImportedWall = {"2|1", "1|2"}; // Brown before Smith
const std::vector<std::string> kNoRows;
// How long a lock holds up a test's database before the access gives up.
constexpr int kShortBusyTimeout = 100;

// The intake of one conflict: its roll database, with NominalRoll.csv mapped to the nominal roll
// and honours.csv to the honours table, and a clock the test moves on.
class CConflictIntake : public CIntakeFolders {
public:
    // The two column lists pair up by position: Service goes to service_id, Last to last_name.
    // Both lists must therefore have the same length and the same order.
    CConflictIntake() {
        MakeRollDatabase(kWw1);
        Map("NominalRoll.csv", kWw1, "nominalroll", "ID,Service,Last,First",
            "id,service_id,last_name,first_name");
        Map("honours.csv", kWw1, "honours", "ID,Award", "id,award");
    }

    // Each call makes a new CDatabase on the same folder. The short busy timeout lets the test
    // with a locked database reach its failure quickly.
    std::shared_ptr<CDatabase> Database(const std::string& sShell = kShell) const {
        return std::make_shared<CDatabase>(sShell, DatabaseFolder(), kShortBusyTimeout);
    }
    // The loader's constructor already runs the first pass, so whatever lies in the drop folder is
    // dealt with before this returns. A test that wants the lines of that pass must start its
    // CLogCapture first; one that doesn't starts it afterwards. The loader takes its time from
    // m_clock, so declare the intake before the loader and it will outlive it.
    CCsvLoader Loader(const std::string& sShell = kShell) {
        return CCsvLoader(DropFolder(), Database(sShell), m_clock.Function());
    }
    // Lets the time pass after which a file written in place counts as complete.
    void Settle() { m_clock.Advance(CFolderWatch::kSettleTime); }
    // Moving the clock does nothing by itself; the loader notices the new time at the next
    // PollDropFolder.
    void Advance(CTestClock::Clock::duration duration) { m_clock.Advance(duration); }

    // Reads the database by its file path, apart from the loader's own CDatabase, so a test sees
    // what ended up in the file.
    std::vector<std::string> Select(const char* sSelect,
                                    const std::string& sDatabaseName = kWw1) const {
        return SelectTexts(Roll(sDatabaseName), sSelect);
    }
    // The lines the shell's run logs, as LinesMatch reads them: it reads the file into a staging
    // database of its own.
    std::vector<std::string> ShellRun(const std::string& sShell = kShell) const {
        // The star at the end stands for the part of the line that differs from run to run. The
        // first entry is the command line and the last the deletion of the script's file; tests
        // that expect lines between the two take them with front() and back().
        return {sShell + " -init /dev/null \"" + ScriptFolder() + "/korvel_wall_staging_*",
                "file Deleted:" + ScriptFolder() + "/korvel_wall_sever_*"};
    }
    // The lines of a successful import of the drop folder's file sName; one of the nominal roll
    // also says what it changed.
    std::vector<std::string> Imported(const std::string& sName,
                                      const std::string& sShell = kShell) const {
        // The lines are in the order they are logged, which LinesMatch compares as well. The
        // comparison of the name disregards case because one test delivers NOMINALROLL.CSV. A file
        // mapped to the roll under some other name would not get the extra line about the changed
        // roll here.
        auto asLine = ShellRun(sShell);
        asLine.push_back("imported *");
        if (boost::iequals(sName, "NominalRoll.csv")) {
            asLine.push_back("the nominal roll of korvel_ww1.sl3 changed: *");
        }
        asLine.push_back("file Deleted:" + Drop(sName));
        return asLine;
    }
    // The lines of the first pass that finds the file sName without a mapping.
    static std::vector<std::string> Unmapped(const std::string& sName) {
        // The mapped names appear in lower case and sorted, whatever their case in the mapping.
        // The list fits the two mappings made by the constructor; a test that maps more names has
        // to spell out the line itself.
        return {"CsvLoader did not know what to do with file:" + sName,
                sName + " matches no mapping; the mapped names are: honours.csv, nominalroll.csv"};
    }

private:
    // Shared by the loaders that Loader() makes. Tests that build a loader by hand bring a clock
    // of their own or go without one.
    CTestClock m_clock;
};

// Strings the parts together in the order given, so that the expected log of several events can be
// put together from Unmapped, Imported and single lines.
std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> aasLine) {
    std::vector<std::string> asLine;
    for (const auto& asPart : aasLine) {
        asLine.insert(asLine.end(), asPart.begin(), asPart.end());
    }
    return asLine;
}

// The file is written with an old date, so it counts as complete at once and the constructor's own
// pass imports it without any poll.
TEST(CsvLoader, TheLoaderImportsWhatAlreadyLiesInTheFolderAsItStarts) {
    CConflictIntake intake;
    WriteOldFile(intake.Drop("NominalRoll.csv"), kRollCsv);
    const auto pDatabase = intake.Database();
    // A relative folder is taken from the working directory.
    const CWorkingDirectory workingDirectory(intake.ScriptFolder());
    const CLogCapture log;
    // From the script folder, ../drop leads to the drop folder. The first log line must show the
    // resolved full path, not the relative one given here.
    const CCsvLoader loader("../drop", pDatabase);
    EXPECT_TRUE(LinesMatch(log.Lines(), Joined({{"CCsvLoader full path:" + intake.DropFolder()},
                                                intake.Imported("NominalRoll.csv")})));
    EXPECT_EQ(intake.Select(kSelectRoll), kImportedRoll);
    EXPECT_EQ(intake.Select(kSelectWall), kImportedWall);
    // One file means one import and so one rebuild of the wall, which takes the counter from 0 to
    // 1.
    EXPECT_EQ(intake.Select(kSelectWallVersion), std::vector<std::string>{"1"});
    EXPECT_TRUE(intake.DropFolderNames().empty());
}

// Runs each kind of arrival through the same two polls, one before and one after the settle time,
// and compares the result, the log, the folder, the roll and the wall counter.
TEST(CsvLoader, APollImportsEachMappedFileThatArrivedAndLeavesTheRest) {
    // The expected lines come from a function rather than a vector because they hold paths of the
    // intake, which is made afresh for each case inside the loop.
    struct Case {
        const char* sCondition;
        std::function<void(const CConflictIntake&)> deliver;
        bool bProcessed;
        std::function<std::vector<std::string>(const CConflictIntake&)> lines;
        std::vector<std::string> asLeft;
        std::vector<std::string> asRoll;
        std::string sWallVersion;
    };
    // The file is gone before the loader looks. The folder has seen a change, yet the pass finds
    // nothing to import from it and must stay silent about it.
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
         [](const CConflictIntake&) { return CConflictIntake::Unmapped("notes.txt"); },
         {"notes.txt"},
         kNoRows,
         "0"},
        {"a sub-folder",
         [&writeAndRemove](const CConflictIntake& intake) {
             // The folder's name starts with a mapped file name, but it is neither imported nor
             // reported as a file without a mapping; it gets a line of its own.
             fs::create_directory(intake.Drop("NominalRoll.csv.d"));
             writeAndRemove(intake);
         },
         false,
         [](const CConflictIntake& intake) {
             return std::vector<std::string>{intake.Drop("NominalRoll.csv.d") +
                                             " is a folder; the server imports only regular "
                                             "files and leaves it where it is"};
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
        CConflictIntake intake;
        // The loader starts on an empty folder, so the delivery below reaches it as a change under
        // its watch and not as part of the first pass.
        CCsvLoader loader = intake.Loader();
        const CLogCapture log;
        testCase.deliver(intake);
        // A file written in place is imported once its writer has left it alone for a while.
        EXPECT_FALSE(loader.PollDropFolder());
        intake.Settle();
        // The result tells whether the pass dealt with an import. A file without a mapping or a
        // folder gives false, although both leave lines in the log.
        EXPECT_EQ(loader.PollDropFolder(), testCase.bProcessed);
        EXPECT_TRUE(LinesMatch(log.Lines(), testCase.lines(intake)));
        EXPECT_EQ(intake.DropFolderNames(), testCase.asLeft);
        EXPECT_EQ(intake.Select(kSelectRoll), testCase.asRoll);
        EXPECT_EQ(intake.Select(kSelectWallVersion),
                  std::vector<std::string>{testCase.sWallVersion});
    }
}

// One pass meets three files with three outcomes: one without a mapping, one that imports and one
// whose header is refused. The levels are Warning, Info and Error in turn.
TEST(CsvLoader, EachKindOfLineHasItsLevel) {
    CConflictIntake intake;
    CCsvLoader loader = intake.Loader();
    const CLogCapture log;
    intake.Deliver("notes.txt", "x");
    intake.Deliver("honours.csv", kHonoursCsv);
    // ID is there but Service is not, and the error names Service, the first mapped column that
    // the header lacks.
    intake.Deliver("NominalRoll.csv", "ID|Name\n1|Smith\n");
    loader.PollDropFolder();
    const auto asLine = log.Lines();
    const auto aLevel = log.Levels();
    // Prefixes are enough and needed, as the full command line holds a file name that changes from
    // run to run.
    const std::pair<std::string, ELogLevel> aExpected[] = {
        {"CsvLoader did not know what to do with file:notes.txt", ELogLevel::Warning},
        {"/usr/bin/sqlite3 ", ELogLevel::Info},
        {"file Deleted:" + intake.Drop("honours.csv"), ELogLevel::Info},
        {"the header of " + intake.Drop("NominalRoll.csv") + " lacks the mapped column Service",
         ELogLevel::Error},
        {"unable to import csv file: " + intake.Drop("NominalRoll.csv"), ELogLevel::Error},
    };
    for (const auto& [sPrefix, eLevel] : aExpected) {
        SCOPED_TRACE(sPrefix);
        const auto it = std::find_if(asLine.begin(), asLine.end(), [&](const std::string& sLine) {
            return sLine.starts_with(sPrefix);
        });
        // Has to be an ASSERT: the next line uses the position found as an index, and the end of
        // the lines would lie outside the levels.
        ASSERT_NE(it, asLine.end());
        // Lines and levels run in parallel, so the position of a line in one is the position of
        // its level in the other.
        EXPECT_EQ(aLevel[static_cast<std::size_t>(it - asLine.begin())], eLevel);
    }
}

// The roll starts with three names. An import of two keeps more than half and brings no warning;
// an import of one leaves 1 of 3, less than half, and does.
TEST(CsvLoader, AnImportSaysHowManyRowsCameInAndWarnsWhenTheRollShrankByMoreThanHalf) {
    struct Case {
        const char* sCondition;
        const char* sCsv;
        bool bWarned;
    };
    const Case cases[] = {
        {"a roll of the same size", kRollCsv, false},
        {"a roll cut to a third", "ID|Service|Last|First|Unit\n1|S1|Smith|John|2nd\n", true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        CConflictIntake intake;
        RunSql(intake.Roll(kWw1),
               "insert into nominalroll (id, last_name) values (7, 'A'), (8, 'B'), (9, 'C');");
        CCsvLoader loader = intake.Loader();
        const CLogCapture log;
        // Deliver moves the file in whole, so even the roll that shrinks to a third is imported by
        // the next poll. Written in place, it would be held back for 30 s first.
        intake.Deliver("NominalRoll.csv", testCase.sCsv);
        EXPECT_TRUE(loader.PollDropFolder());
        const auto asLine = log.Lines();
        // The third line is read below. The two before it are the shell's command line and the
        // deletion of the script's file.
        ASSERT_GE(asLine.size(), 3U);
        EXPECT_TRUE(
            LinesMatch({asLine[2]}, {"imported " + std::string(testCase.bWarned ? "1" : "2") +
                                     " rows from " + intake.Drop("NominalRoll.csv") +
                                     " into nominalroll of korvel_ww1.sl3 in *"}));
        std::vector<std::string> asWarning;
        const auto aLevel = log.Levels();
        // Collects all warnings and not just the expected one, so that the case without a warning
        // fails on any other warning too.
        for (std::size_t i = 0; i < asLine.size(); ++i) {
            if (aLevel[i] == ELogLevel::Warning) {
                asWarning.push_back(asLine[i]);
            }
        }
        std::vector<std::string> asExpected;
        if (testCase.bWarned) {
            // No poppies are dropped because the test seeds names but no wall rows.
            asExpected.push_back("the import of " + intake.Drop("NominalRoll.csv") +
                                 " left the nominal roll of korvel_ww1.sl3 with 1 of its 3 names "
                                 "and dropped 0 poppies; no snapshot holds the roll as it was, as "
                                 "snapshots are off (SnapshotsKept=0)");
        }
        EXPECT_EQ(asWarning, asExpected);
    }
}

// The import and the rebuild of the wall are announced in turn, and the empty text at the end
// shows that the pass takes its announcement back when it is done.
TEST(CsvLoader, ThePassSaysWhatItIsBusyWith) {
    CConflictIntake intake;
    CCsvLoader loader = intake.Loader();
    const CLogCapture log;
    intake.Deliver("NominalRoll.csv", kRollCsv);
    EXPECT_TRUE(loader.PollDropFolder());
    std::vector<std::string> asActivity;
    for (const auto& [sActivity, iPercent] : log.Activities()) {
        // How far the shell has read shows only for an import that takes a while.
        if (!iPercent) {
            asActivity.push_back(sActivity);
        }
    }
    EXPECT_EQ(asActivity, (std::vector<std::string>{"importing " + intake.Drop("NominalRoll.csv"),
                                                    "rebuilding the wall of korvel_ww1.sl3", ""}));
}

// The first pass, run by the constructor, reports notes.txt before the capture starts. From then
// on an unchanged file must not be reported again, even an hour later.
TEST(CsvLoader, APollWithNothingNewListsNothing) {
    CConflictIntake intake;
    WriteOldFile(intake.Drop("notes.txt"), "x");
    CCsvLoader loader = intake.Loader();
    const CLogCapture log;
    EXPECT_FALSE(loader.PollDropFolder());
    intake.Advance(1h);
    EXPECT_FALSE(loader.PollDropFolder());
    EXPECT_TRUE(log.Lines().empty());

    // A file without a mapping is told once, at the first pass that met it, and again once it
    // changed.
    WriteFile(intake.Drop("more notes.txt"), "x");
    // False because the new file has not settled yet; it is reported by the poll after Settle.
    EXPECT_FALSE(loader.PollDropFolder());
    intake.Settle();
    EXPECT_FALSE(loader.PollDropFolder());
    EXPECT_EQ(log.Lines(), CConflictIntake::Unmapped("more notes.txt"));
    WriteFile(intake.Drop("notes.txt"), "changed");
    EXPECT_FALSE(loader.PollDropFolder());
    intake.Settle();
    EXPECT_FALSE(loader.PollDropFolder());
    // The capture keeps growing, so the earlier lines are expected again in front of the new ones.
    // Had more notes.txt been told a second time, the comparison would fail.
    EXPECT_EQ(log.Lines(), Joined({CConflictIntake::Unmapped("more notes.txt"),
                                   CConflictIntake::Unmapped("notes.txt")}));
}

// Both files go into the same database in one pass. Neither import may undo the other's table, and
// the wall must fit the roll after both.
TEST(CsvLoader, TwoFilesForOneDatabaseEachBringItsWallInStep) {
    CConflictIntake intake;
    CCsvLoader loader = intake.Loader();
    intake.Deliver("NominalRoll.csv", kRollCsv);
    intake.Deliver("honours.csv", kHonoursCsv);
    EXPECT_TRUE(loader.PollDropFolder());
    EXPECT_EQ(intake.Select(kSelectRoll), kImportedRoll);
    EXPECT_EQ(intake.Select(kSelectHonours), kImportedHonours);
    EXPECT_EQ(intake.Select(kSelectWall), kImportedWall);
    // Each import rebuilt the wall in its own transaction.
    EXPECT_EQ(intake.Select(kSelectWallVersion), std::vector<std::string>{"2"});
    EXPECT_TRUE(intake.DropFolderNames().empty());
}

// The tables in these databases hold honours but no nominal roll, so the rows can be read while
// the wall can't be built. Import and rebuild stand or fall together: the honours row must not
// stay behind on its own.
TEST(CsvLoader, AnImportWhoseWallCannotBeRebuiltChangesNothingAndKeepsItsFile) {
    CConflictIntake intake;
    // Without a nominal roll each rebuild fails.
    for (const char* sDatabaseName : {"b_korvel.sl3", "a_korvel.sl3"}) {
        RunSql(intake.Roll(sDatabaseName), "CREATE TABLE honours (id INTEGER, award TEXT);");
        intake.Map(std::string(sDatabaseName) + ".csv", sDatabaseName, "honours", "ID,Award",
                   "id,award");
    }
    CCsvLoader loader = intake.Loader();
    const CLogCapture log;
    intake.Deliver("b_korvel.sl3.csv", kHonoursCsv);
    intake.Deliver("a_korvel.sl3.csv", kHonoursCsv);
    // True although both imports fail: an import that was tried and failed for the first time
    // counts as processed.
    EXPECT_TRUE(loader.PollDropFolder());
    const auto asLine = log.Lines();
    // Five lines for each file: the command line, the script's deletion, the exception, the hint
    // about the table and the line that the import failed.
    ASSERT_EQ(asLine.size(), 10U);
    for (const char* sDatabaseName : {"a_korvel.sl3", "b_korvel.sl3"}) {
        SCOPED_TRACE(sDatabaseName);
        // The files are looked up by database name, so the test does not depend on which of the
        // two is imported first.
        const auto itFailure = std::find_if(asLine.begin(), asLine.end(), [&](const auto& sLine) {
            return sLine.starts_with("exception update display index " +
                                     std::string(sDatabaseName) + ": ");
        });
        // Makes sure the hint and the failure line exist after the exception before they are read.
        ASSERT_LE(itFailure + 3, asLine.end());
        EXPECT_TRUE(LinesMatch({itFailure + 1, itFailure + 3},
                               {"`" + std::string(sDatabaseName) + "` in " +
                                    intake.DatabaseFolder() + " has no table `nominalroll`; *",
                                "unable to import csv file: " + intake.Drop(sDatabaseName) +
                                    ".csv database: " + sDatabaseName}));
        // The row 1|MC from the file must have been rolled back with the failed rebuild.
        EXPECT_EQ(intake.Select(kSelectHonours, sDatabaseName), kNoRows);
    }
    // Their tables stayed as they were with their walls: the files stay to be imported again.
    EXPECT_EQ(intake.DropFolderNames(),
              (std::vector<std::string>{"a_korvel.sl3.csv", "b_korvel.sl3.csv"}));
}

// While five rolls are imported one after another, a second process keeps reading the roll, the
// wall and the counter in one transaction. Whatever counter it sees must go with the complete roll
// of that import and with a wall that names the same people.
TEST(CsvLoader, AReaderInOneTransactionSeesEachRollWithItsOwnWall) {
    CConflictIntake intake;
    // Each roll has other people than the one before it, so a wall left from one roll beside the
    // next would name people who are not on the roll, or miss people who are.
    const std::size_t anRollSize[] = {3000, 2000, 3500, 1000, 2500};
    // The ids of roll iRoll start at iRoll * 10000 + 1, and as no roll has more than 3500 names
    // the ranges do not overlap. The number in the last name mixes up the order: with 3000 names,
    // row 1 gets 7919 % 3000 = 1919 and row 2 gets 838. As 7919 is a prime larger than each roll
    // size, no two rows of a roll share a number.
    auto rollCsv = [](std::size_t iRoll, std::size_t nNames) {
        std::string sCsv = "ID|Service|Last|First\n";
        for (std::size_t i = 1; i <= nNames; ++i) {
            sCsv += (boost::format("%1%|S%1%|Name%2%|First\n") % (iRoll * 10000 + i) %
                     ((i * 7919) % nNames))
                        .str();
        }
        return sCsv;
    };
    // A display client in a process of its own, reading in a loop until told to stop: in one
    // read transaction, the wall counter, the names on the roll, the wall rows that name nobody on
    // the roll and the names without a wall row.
    const std::string sStop = intake / "stop reading";
    // The arguments after the script become $0, the stop file, and $1, the database. Each round
    // prints one line such as 1|3000|0|0: counter, names, wall rows without a person, people
    // without a wall row. If the shell fails, the word failed comes out instead. The long timeout
    // makes the reader wait for a lock and not count it as a failure.
    CChildProcess reader(
        {"/bin/sh", "-c",
         "until [ -e \"$0\" ]; do /usr/bin/sqlite3 -bail -cmd '.timeout 60000' \"$1\" "
         "\"BEGIN; SELECT (SELECT change_id FROM version WHERE table_name = 'wall') || '|' || "
         "(SELECT count(*) FROM nominalroll) || '|' || (SELECT count(*) FROM wall WHERE "
         "nominalroll_id NOT IN (SELECT id FROM nominalroll)) || '|' || (SELECT count(*) FROM "
         "nominalroll WHERE id NOT IN (SELECT nominalroll_id FROM wall)); COMMIT;\" || echo "
         "failed; done",
         sStop, intake.Roll(kWw1)},
        CChildProcess::EStreams::Pipes);
    CCsvLoader loader = intake.Loader();
    // What the reader saw, by wall counter: how often, with how many names, how many mixed.
    struct Seen {
        std::size_t nSamples = 0;
        std::set<std::string> setNames;
        std::size_t nMixed = 0;
    };
    std::map<std::string, Seen> mapSeen;
    std::vector<std::string> asFailed;
    // Reads samples until the given counter turns up, or until the reader closes its output. On
    // the way it books each sample under its own counter, so the late ones of the roll before are
    // counted as well.
    auto readUntilCounter = [&](const std::string& sCounter) {
        while (const auto sLine = reader.ReadLine()) {
            const auto asField = [&] {
                std::vector<std::string> asPart;
                boost::split(asPart, *sLine, boost::is_any_of("|"));
                return asPart;
            }();
            // A good sample has four fields. Anything else, such as the word failed, is kept to be
            // shown at the end and is not booked.
            if (asField.size() != 4) {
                asFailed.push_back(*sLine);
                continue;
            }
            Seen& seen = mapSeen[asField[0]];
            ++seen.nSamples;
            seen.setNames.insert(asField[1]);
            // The condition covers both comparisons, so a sample counts once as mixed, whether one
            // of the two numbers or both differ from 0.
            seen.nMixed += asField[2] != "0" || asField[3] != "0" ? 1 : 0;
            if (asField[0] == sCounter) {
                return;
            }
        }
    };
    // Makes sure the reader is running and has seen the empty roll before the first import starts.
    readUntilCounter("0");
    for (std::size_t iRoll = 0; iRoll < std::size(anRollSize); ++iRoll) {
        intake.Deliver("NominalRoll.csv", rollCsv(iRoll, anRollSize[iRoll]));
        EXPECT_TRUE(loader.PollDropFolder());
        // Each import raises the counter by one, so roll iRoll shows as iRoll + 1. Waiting for it
        // here guarantees at least one sample of each roll before the next one replaces it.
        readUntilCounter(std::to_string(iRoll + 1));
    }
    WriteFile(sStop, "");
    // No counter is called none, so this reads on to the end of the output. It comes before Wait
    // so that the reader can't get stuck on a full pipe.
    readUntilCounter("none");
    EXPECT_EQ(reader.Wait().Describe(), "exit code 0");
    EXPECT_EQ(asFailed, std::vector<std::string>{});
    // Counter 0 for the empty roll and 1 to 5 for the five imports make six entries. More would
    // mean a counter that no import accounts for.
    ASSERT_EQ(mapSeen.size(), std::size(anRollSize) + 1);
    EXPECT_EQ(mapSeen["0"].setNames, std::set<std::string>{"0"});
    for (std::size_t iRoll = 0; iRoll < std::size(anRollSize); ++iRoll) {
        const Seen& seen = mapSeen[std::to_string(iRoll + 1)];
        SCOPED_TRACE(
            (boost::format("wall counter %1%, seen %2% times") % (iRoll + 1) % seen.nSamples)
                .str());
        // A set with one member shows that all samples with this counter saw the same number of
        // names. As the five sizes differ, that number also tells which roll it was.
        EXPECT_EQ(seen.setNames, std::set<std::string>{std::to_string(anRollSize[iRoll])});
        EXPECT_EQ(seen.nMixed, 0U);
    }
}

// Awards.CSV and awards.csv become the same name once lower-cased, and the row added later
// decides: the file goes to b_korvel.sl3 and leaves a_korvel.sl3 alone.
TEST(CsvLoader, MappedNamesMatchWithoutRegardToTheCaseOfAsciiLettersAndTheLaterRowWins) {
    CConflictIntake intake;
    for (const char* sDatabaseName : {"a_korvel.sl3", "b_korvel.sl3"}) {
        intake.MakeRollDatabase(sDatabaseName);
    }
    intake.Map("Awards.CSV", "a_korvel.sl3", "honours", "ID,Award", "id,award");
    intake.Map("awards.csv", "b_korvel.sl3", "honours", "ID,Award", "id,award");
    intake.Map("Ärzte.csv", "a_korvel.sl3", "honours", "ID,Award", "id,award");
    CCsvLoader loader = intake.Loader();
    const CLogCapture log;
    intake.Deliver("AWARDS.csv", kHonoursCsv);
    EXPECT_TRUE(loader.PollDropFolder());
    EXPECT_EQ(intake.Select(kSelectHonours, "a_korvel.sl3"), kNoRows);
    EXPECT_EQ(intake.Select(kSelectHonours, "b_korvel.sl3"), kImportedHonours);

    // Only ASCII letters are lower-cased.
    intake.Deliver("äRZTE.csv", kHonoursCsv);
    // Ä and ä differ in their bytes and are left as they are, so the delivered name does not match
    // the mapped one. In the list of mapped names Ärzte.csv comes last, as its first byte in UTF-8
    // sorts after the ASCII letters.
    EXPECT_FALSE(loader.PollDropFolder());
    EXPECT_TRUE(
        LinesMatch(log.Lines(), Joined({intake.Imported("AWARDS.csv"),
                                        {"CsvLoader did not know what to do with file:äRZTE.csv",
                                         "äRZTE.csv matches no mapping; the mapped names are: "
                                         "awards.csv, honours.csv, nominalroll.csv, Ärzte.csv"}})));
}

// Both names match the same mapping, and each import replaces the whole roll, so the order decides
// what remains. The test needs a file system that tells upper from lower case, or the two files
// would be one.
TEST(CsvLoader, FilesWhoseNamesDifferOnlyInCaseAreImportedInTheOrderTheyWereLastModified) {
    constexpr const char* kOlderCsv = "ID|Service|Last|First\n9|S9|Older|Al\n";
    // Both ways round: an order by name or by the folder's listing could get one of the cases
    // right, but not both.
    const std::pair<const char*, const char*> cases[] = {
        {"NOMINALROLL.CSV", "NominalRoll.csv"},
        {"NominalRoll.csv", "NOMINALROLL.CSV"},
    };
    for (const auto& [sOlder, sNewer] : cases) {
        SCOPED_TRACE(std::string(sOlder) + " before " + sNewer);
        CConflictIntake intake;
        WriteOldFile(intake.Drop(sOlder), kOlderCsv);
        WriteFile(intake.Drop(sNewer), kRollCsv);
        // Half an hour back is old enough for the first pass to take the file at once, and it must
        // still be later than the date WriteOldFile gives the other.
        fs::last_write_time(intake.Drop(sNewer),
                            fs::file_time_type::clock::now() - std::chrono::minutes(30));
        const CLogCapture log;
        // The pass in the constructor takes both files. Imported in the wrong order, the roll
        // would end as the single row 9|Older.
        const CCsvLoader loader = intake.Loader();
        // The table ends as the file delivered last, whichever the folder lists first.
        EXPECT_EQ(intake.Select(kSelectRoll), kImportedRoll);
        EXPECT_TRUE(intake.DropFolderNames().empty());
        EXPECT_TRUE(log.HasLineStartingWith("CsvLoader found files in " + intake.DropFolder() +
                                            " whose names differ only in case: " + sOlder +
                                            ", then " + sNewer +
                                            "; they are imported in the order they were last "
                                            "modified"));
    }
}

// Without a database there are no mappings, so the loader still watches and reports but treats
// each file as unknown and leaves it in place. The first file is met by the constructor's pass,
// the second by the poll.
TEST(CsvLoader, ALoaderWithoutADatabaseImportsNothing) {
    CConflictIntake intake;
    WriteOldFile(intake.Drop("NominalRoll.csv"), kRollCsv);
    const CLogCapture log;
    CCsvLoader loader(intake.DropFolder(), nullptr);
    intake.Deliver("honours.csv", kHonoursCsv);
    EXPECT_FALSE(loader.PollDropFolder());
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "CCsvLoader full path:" + intake.DropFolder(),
                               "CsvLoader did not know what to do with file:NominalRoll.csv",
                               "NominalRoll.csv matches no mapping; the mapped names are: none",
                               "CsvLoader did not know what to do with file:honours.csv",
                               "honours.csv matches no mapping; the mapped names are: none"}));
    EXPECT_EQ(intake.DropFolderNames(),
              (std::vector<std::string>{"NominalRoll.csv", "honours.csv"}));
}

// After a failure the database must be as before and the file back in the drop folder with its
// content unchanged. The loader then tries again without being asked and stays silent while the
// outcome is the same.
TEST(CsvLoader, AFailedImportKeepsItsFileAndIsTriedAgainByItself) {
    struct Case {
        const char* sCondition;
        const char* sContent;
        bool bLocked;
        // A header that lacks a column is refused before any shell starts, so that case has no
        // command line and no deletion in its log.
        bool bShellRuns;
        std::vector<std::string> asShellFailure; // the lines after the command line
        // The lines after the script's deletion; %1% stands for the file.
        std::vector<std::string> asServerFailure;
        // nullptr where the log ends with the line that the import failed, as it does for the
        // locked database.
        const char* sFollowUp; // after the line that tells the import failed
        // What lets the import succeed; the retry is then due without a new delivery, or at once
        // for a file that changed.
        std::function<void(CConflictIntake&)> mend;
    };
    const Case cases[] = {
        {"a column the file lacks",
         "ID|Service|Last\n1|S1|Smith\n",
         false,
         false,
         {},
         {"the header of %1% lacks the mapped column First"},
         "the file's columns are: ID, Service, Last; correct its header, or csv_col_names in "
         "csv_database_name",
         [](CConflictIntake& intake) { intake.Deliver("NominalRoll.csv", kRollCsv); }},
        {"a database locked by another connection",
         kRollCsv,
         true,
         true,
         {},
         {"exception import csv file korvel_ww1.sl3: The database file is locked: database is "
          "locked"},
         nullptr,
         [](CConflictIntake& intake) { intake.Advance(1min); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        CConflictIntake intake;
        // Besides an old name on the roll, the database gets a table of its own called
        // csvnominalroll. The import stages its rows elsewhere, and the check further down shows
        // that this table is left as it was.
        RunSql(intake.Roll(kWw1), "insert into nominalroll (id, last_name) values (7, 'Old');"
                                  "create table csvnominalroll (ID TEXT);"
                                  "insert into csvnominalroll values ('staged');");
        CCsvLoader loader = intake.Loader();
        std::vector<std::string> asLine;
        std::vector<std::string> asRetryLine;
        bool bProcessed = false;
        {
            // An optional, so that the connection exists only in the locked case. Its end at the
            // closing brace gives up the lock, which has to last through the failed retry and be
            // gone before mend.
            std::optional<sqlite::connection> lock;
            if (testCase.bLocked) {
                lock.emplace(intake.Roll(kWw1));
                // An exclusive transaction that nobody commits keeps the loader out until the
                // connection is closed.
                lock->exec("BEGIN EXCLUSIVE");
            }
            {
                // This capture ends with its block, so the lines of the first try and those of the
                // retry are collected apart.
                const CLogCapture log;
                intake.Deliver("NominalRoll.csv", testCase.sContent);
                bProcessed = loader.PollDropFolder();
                asLine = log.Lines();
            }
            // Tried again by itself, with the same outcome: nothing new to say, nothing done.
            const CLogCapture log;
            intake.Advance(1min);
            // False, unlike the first failure: a retry that ends the same way does not count as
            // something processed.
            EXPECT_FALSE(loader.PollDropFolder());
            asRetryLine = log.Lines();
        }
        EXPECT_TRUE(bProcessed);
        std::vector<std::string> asExpected;
        if (testCase.bShellRuns) {
            const auto asShellRun = intake.ShellRun();
            // The shell's own complaints, if any, belong between the command line and the deletion
            // of the script's file.
            asExpected.push_back(asShellRun.front());
            asExpected.insert(asExpected.end(), testCase.asShellFailure.begin(),
                              testCase.asShellFailure.end());
            asExpected.push_back(asShellRun.back());
        }
        // A copy of each line, as the placeholder is replaced in it with the path of this case's
        // intake. The 3 below is the length of %1%.
        for (std::string sLine : testCase.asServerFailure) {
            if (const auto iFile = sLine.find("%1%"); iFile != std::string::npos) {
                sLine.replace(iFile, 3, intake.Drop("NominalRoll.csv"));
            }
            asExpected.push_back(sLine);
        }
        asExpected.push_back("unable to import csv file: " + intake.Drop("NominalRoll.csv") +
                             " database: korvel_ww1.sl3");
        if (testCase.sFollowUp != nullptr) {
            asExpected.push_back(testCase.sFollowUp);
        }
        EXPECT_TRUE(LinesMatch(asLine, asExpected));
        EXPECT_TRUE(asRetryLine.empty()) << testing::PrintToString(asRetryLine);
        EXPECT_EQ(ReadFile(intake.Drop("NominalRoll.csv")), testCase.sContent);
        EXPECT_EQ(intake.Select(kSelectRoll), std::vector<std::string>{"7|Old"});
        EXPECT_EQ(intake.Select("select ID from csvnominalroll"),
                  std::vector<std::string>{"staged"});

        // For the bad header a corrected file takes the old one's name. For the lock, which is
        // already gone, another minute makes the next retry due.
        testCase.mend(intake);
        EXPECT_TRUE(loader.PollDropFolder());
        EXPECT_EQ(intake.Select(kSelectRoll), kImportedRoll);
        EXPECT_TRUE(intake.DropFolderNames().empty());
    }
}

// Nothing in the drop folder changes that the watch could connect with the delivered file, so the
// second try has to come from the loader's own retry time.
TEST(CsvLoader, AFileThatCouldNotBeTakenAsideIsTriedAgainWithNoOtherChangeInTheFolder) {
    CConflictIntake intake;
    // Where the claim folder would go lies a plain file: the file cannot be taken aside.
    const std::string sBlocker = intake.Drop(CClaimFolder::kName);
    // The loader needs a folder under this name to move a file into before it is read. With a
    // plain file there, that step fails and no shell is started, so the log has no command line.
    WriteFile(sBlocker, "");
    CCsvLoader loader = intake.Loader();
    {
        const CLogCapture log;
        intake.Deliver("NominalRoll.csv", kRollCsv);
        EXPECT_TRUE(loader.PollDropFolder());
        EXPECT_TRUE(LinesMatch(log.Lines(),
                               {"the claim folder " + sBlocker + " is a regular file, *",
                                "could not take the file aside for its import: the claim folder "
                                "cannot be used",
                                "unable to import csv file: " + intake.Drop("NominalRoll.csv") +
                                    " database: korvel_ww1.sl3"}));
    }
    EXPECT_EQ(intake.Select(kSelectRoll), kNoRows);
    // The cause goes away; nothing else happens in the folder. The retry is due after 2 s.
    fs::remove(sBlocker);
    // The cause is gone, but the retry is not due yet, so this pass leaves the file alone.
    EXPECT_FALSE(loader.PollDropFolder());
    intake.Advance(2s);
    EXPECT_TRUE(loader.PollDropFolder());
    EXPECT_EQ(intake.Select(kSelectRoll), kImportedRoll);
    EXPECT_TRUE(intake.DropFolderNames().empty());
}

// Each import replaces the whole table, so the roll shows which file came last. The file with the
// later modification time has to win, whatever its name.
TEST(CsvLoader, FilesForOneTableInOnePassAreImportedInTheOrderTheyWereDelivered) {
    constexpr const char* kGreenCsv = "ID|Service|Last|First\n3|S3|Green|Eve\n";
    struct Case {
        const char* sCondition;
        // An age, so the smaller number is the later delivery: with 10 and 20 minutes
        // NominalRoll.csv is imported last and its two names stay.
        std::chrono::minutes firstAge;  // how long ago NominalRoll.csv was delivered
        std::chrono::minutes secondAge; // and nominalroll-2.csv
        std::vector<std::string> asRoll;
    };
    const Case cases[] = {
        {"the first name delivered last", 10min, 20min, kImportedRoll},
        {"the second name delivered last", 20min, 10min, std::vector<std::string>{"3|Green"}},
        // The same time: by name, and "N" comes before "n".
        {"both at once", 10min, 10min, std::vector<std::string>{"3|Green"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        CConflictIntake intake;
        intake.Map("nominalroll-2.csv", kWw1, "nominalroll", "ID,Service,Last,First",
                   "id,service_id,last_name,first_name");
        // Read once for both files. Two readings would differ slightly, and the case with equal
        // ages would no longer have equal times.
        const auto now = fs::file_time_type::clock::now();
        WriteFile(intake.Drop("NominalRoll.csv"), kRollCsv);
        WriteFile(intake.Drop("nominalroll-2.csv"), kGreenCsv);
        // The dates are set after both files are written, as writing would set them to the present
        // again.
        fs::last_write_time(intake.Drop("NominalRoll.csv"), now - testCase.firstAge);
        fs::last_write_time(intake.Drop("nominalroll-2.csv"), now - testCase.secondAge);
        // The first pass takes both.
        const CCsvLoader loader = intake.Loader();
        EXPECT_EQ(intake.Select(kSelectRoll), testCase.asRoll);
        EXPECT_TRUE(intake.DropFolderNames().empty());
    }
}

// A leading dot outweighs the mapping: .honours.csv is mapped, old enough and still not imported.
TEST(CsvLoader, NamesThatStartWithADotAreLeftAloneWithoutAWord) {
    CConflictIntake intake;
    // A delivery still under its temporary name, and a mapped name behind a dot.
    intake.Map(".honours.csv", kWw1, "honours", "ID,Award", "id,award");
    WriteOldFile(intake.Drop(".NominalRoll.csv.part"), kRollCsv);
    WriteOldFile(intake.Drop(".honours.csv"), kHonoursCsv);
    const CLogCapture log;
    CCsvLoader loader = intake.Loader();
    intake.Advance(1h);
    EXPECT_FALSE(loader.PollDropFolder());
    // The loader may log other things as it starts, so the test just checks that no line mentions
    // either name.
    for (const auto& sLine : log.Lines()) {
        EXPECT_EQ(sLine.find(".NominalRoll.csv.part"), std::string::npos) << sLine;
        EXPECT_EQ(sLine.find(".honours.csv"), std::string::npos) << sLine;
    }
    EXPECT_EQ(intake.DropFolderNames(),
              (std::vector<std::string>{".NominalRoll.csv.part", ".honours.csv"}));
    EXPECT_EQ(intake.Select(kSelectHonours), kNoRows);
}

// A file that disappears from the claim folder during its import was taken back. The rows already
// read must not reach the roll, and the log must not say that the import will be tried again.
TEST(CsvLoader, AFileRemovedWhileItWasImportedIsWithdrawnWithoutAPromise) {
    CConflictIntake intake;
    RunSql(intake.Roll(kWw1), "insert into nominalroll (id, last_name) values (7, 'Old');");
    // The operator deletes the file the server took aside while the shell reads it.
    const std::string sClaimed =
        intake.DropFolder() + "/" + CClaimFolder::kName + "/NominalRoll.csv";
    // The script deletes the claimed file first and then runs the real shell with the same
    // arguments, so the deletion falls between the claim and the end of the import.
    const std::string sShell = intake.Executable(
        "sqlite3-while-the-file-is-removed", "rm '" + sClaimed + "'\n/usr/bin/sqlite3 \"$@\"\n");
    CCsvLoader loader = intake.Loader(sShell);
    const CLogCapture log;
    intake.Deliver("NominalRoll.csv", kRollCsv);
    // False, as a withdrawn import counts neither as done nor as failed.
    EXPECT_FALSE(loader.PollDropFolder());
    EXPECT_TRUE(LinesMatch(
        log.Lines(), {intake.ShellRun(sShell).front(), intake.ShellRun(sShell).back(),
                      "CsvLoader withdrew the import of file:" + intake.Drop("NominalRoll.csv") +
                          " because the file was removed"}));
    EXPECT_EQ(intake.Select(kSelectRoll), std::vector<std::string>{"7|Old"});
    EXPECT_TRUE(intake.DropFolderNames().empty());
    // Nothing is tried again.
    intake.Advance(1h);
    EXPECT_FALSE(loader.PollDropFolder());
    EXPECT_EQ(intake.Select(kSelectRoll), std::vector<std::string>{"7|Old"});
}

// An open writer holds up its own file but not the others: honours.csv is imported in the same
// pass that leaves the roll alone.
TEST(CsvLoader, AFileStillOpenForWritingIsLeftAloneUntilItsWriterCloses) {
    CConflictIntake intake;
    CCsvLoader loader = intake.Loader();
    std::ofstream writer(intake.Drop("NominalRoll.csv"), std::ios::binary);
    // The flush puts a valid file with one name on the disk. Were it imported now, the roll would
    // be Smith without Brown and nothing in the content would show it.
    writer << "ID|Service|Last|First|Unit\n1|S1|Smith|John|2nd\n" << std::flush;
    intake.Deliver("honours.csv", kHonoursCsv);
    const CLogCapture log;
    // An hour is far beyond the settle time, so it is the open file that holds the import back and
    // not its age.
    intake.Advance(1h);
    EXPECT_TRUE(loader.PollDropFolder());
    EXPECT_TRUE(LinesMatch(log.Lines(), intake.Imported("honours.csv")));
    EXPECT_EQ(intake.Select(kSelectRoll), kNoRows);
    EXPECT_EQ(intake.DropFolderNames(), std::vector<std::string>{"NominalRoll.csv"});

    writer << "2|S2|Brown|Ann|3rd\n";
    writer.close();
    // This pass learns of the close, and the settle time still has to go by before the import.
    EXPECT_FALSE(loader.PollDropFolder());
    intake.Settle();
    EXPECT_TRUE(loader.PollDropFolder());
    EXPECT_EQ(intake.Select(kSelectRoll), kImportedRoll);
    EXPECT_TRUE(intake.DropFolderNames().empty());
}

// The file was opened before the loader existed, so its watch can't have seen that. The loader has
// to find out in another way that somebody still holds the file.
TEST(CsvLoader, AWriterThatHeldItsFileSinceBeforeTheStartIsWaitedFor) {
    CConflictIntake intake;
    // Another process writes half the file and then waits, for longer than any settle time.
    CChildProcess writer(
        {"/bin/sh", "-c",
         "exec 3>\"$0\"; printf 'ID|Service|Last|First|Unit\\n1|S1|Smith|John|2nd\\n' "
         ">&3; echo started; read rest; printf '%s\\n' \"$rest\" >&3",
         intake.Drop("NominalRoll.csv")},
        CChildProcess::EStreams::Pipes);
    // The word started comes after the first half is written, so the file exists and is open from
    // here on.
    ASSERT_EQ(writer.ReadLine(), "started");
    // Dated an hour back, the half file looks old enough for the first pass. Judged by its date
    // alone it would be imported.
    fs::last_write_time(intake.Drop("NominalRoll.csv"),
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    CCsvLoader loader = intake.Loader();
    intake.Advance(1h);
    EXPECT_FALSE(loader.PollDropFolder());
    EXPECT_EQ(intake.Select(kSelectRoll), kNoRows);
    EXPECT_EQ(intake.DropFolderNames(), std::vector<std::string>{"NominalRoll.csv"});

    ASSERT_TRUE(writer.Write("2|S2|Brown|Ann|3rd\n"));
    // Once the process has ended, its file is closed for certain and the last row is written.
    ASSERT_EQ(writer.Wait().Describe(), "exit code 0");
    EXPECT_FALSE(loader.PollDropFolder());
    intake.Settle();
    EXPECT_TRUE(loader.PollDropFolder());
    EXPECT_EQ(intake.Select(kSelectRoll), kImportedRoll);
    EXPECT_TRUE(intake.DropFolderNames().empty());
}

// Each part is added by an open and a close of its own, as a script with several redirections
// does. A close must therefore not be taken as the end of the delivery.
TEST(CsvLoader, AWriterThatAppendsInSeveralOpensGetsItsFileImportedOnceWhole) {
    CConflictIntake intake;
    CCsvLoader loader = intake.Loader();
    const CLogCapture log;
    const std::string asPart[] = {"ID|Service|Last|First|Unit\n", "1|S1|Smith|John|2nd\n",
                                  "2|S2|Brown|Ann|3rd\n"};
    for (const auto& sPart : asPart) {
        std::ofstream(intake.Drop("NominalRoll.csv"), std::ios::binary | std::ios::app) << sPart;
        EXPECT_FALSE(loader.PollDropFolder());
        // The settle time counts from the last close. After the third part 1.2 s have passed in
        // all, more than a settle time, yet just 0.4 s since the file was last touched, so it
        // still waits.
        intake.Advance(400ms);
        EXPECT_FALSE(loader.PollDropFolder());
    }
    EXPECT_EQ(intake.Select(kSelectRoll), kNoRows);
    intake.Settle();
    EXPECT_TRUE(loader.PollDropFolder());
    EXPECT_EQ(intake.Select(kSelectRoll), kImportedRoll);
    // One set of import lines shows that the three parts led to one import and not to several.
    EXPECT_TRUE(LinesMatch(log.Lines(), intake.Imported("NominalRoll.csv")));
}

// A writer may pause in the middle of a file, and a cut roll looks like a valid short one. So a
// file written in place that would leave less than half the names waits for 30 s instead of the
// usual second. Two of four is exactly half and does not wait, and neither does a file moved in,
// which arrives whole.
TEST(CsvLoader, AFileWrittenInPlaceThatWouldShrinkTheRollByMoreThanHalfWaitsThirtySeconds) {
    const std::string sFourNames = "ID|Service|Last|First|Unit\n1|S1|Smith|John|2nd\n"
                                   "2|S2|Brown|Ann|3rd\n3|S3|Clark|Bo|4th\n4|S4|Dunn|Cy|5th\n";
    const std::string sOneName = "ID|Service|Last|First|Unit\n1|S1|Smith|John|2nd\n";
    struct Case {
        const char* sCondition;
        // In the case without a last line break the final row still counts as a name: the message
        // says 1 name and not 0.
        std::string sCsv;
        bool bMovedIn;
        std::optional<std::string> sWait; // the names before and after, when it waits
    };
    const Case cases[] = {
        {"written in place, one name of four", sOneName, false, "from 4 to 1 names"},
        {"written in place, one name of four without a last line break",
         sOneName.substr(0, sOneName.size() - 1), false, "from 4 to 1 names"},
        {"written in place, the header alone", "ID|Service|Last|First|Unit\n", false,
         "from 4 to 0 names"},
        {"moved in, one name of four", sOneName, true, std::nullopt},
        {"written in place, two names of four", sOneName + "2|S2|Brown|Ann|3rd\n", false,
         std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        CConflictIntake intake;
        // The roll of four names comes in through the constructor's pass, as the starting point
        // for what follows.
        WriteOldFile(intake.Drop("NominalRoll.csv"), sFourNames);
        CCsvLoader loader = intake.Loader();
        ASSERT_EQ(intake.Select(kSelectRoll).size(), 4u);
        const CLogCapture log;
        if (testCase.bMovedIn) {
            intake.Deliver("NominalRoll.csv", testCase.sCsv);
        } else {
            // The temporary stream closes the file at the end of the statement, so the writer is
            // gone before the first poll.
            std::ofstream(intake.Drop("NominalRoll.csv"), std::ios::binary) << testCase.sCsv;
        }
        // The close is seen, then the file is left alone for the usual second.
        loader.PollDropFolder();
        intake.Settle();
        loader.PollDropFolder();
        // Cases that need not wait are finished by now: the file moved in went with the first
        // poll, the one with two names after the settle time.
        if (!testCase.sWait) {
            EXPECT_NE(intake.Select(kSelectRoll).size(), 4u);
            EXPECT_TRUE(intake.DropFolderNames().empty());
            EXPECT_FALSE(log.HasLineStartingWith("CsvLoader waits"));
            continue;
        }
        EXPECT_EQ(intake.Select(kSelectRoll).size(), 4u);
        EXPECT_EQ(log.Lines(), std::vector<std::string>{
                                   "CsvLoader waits with file:" + intake.Drop("NominalRoll.csv") +
                                   ": it would shrink the nominal roll of korvel_ww1.sl3 " +
                                   *testCase.sWait + "; it is imported once left alone for 30 s"});
        // Said once; 30 s after its writer closed it, it is imported as it is.
        intake.Advance(28s);
        // The settle second and these 28 make 29 s since the close, one short of the limit.
        EXPECT_FALSE(loader.PollDropFolder());
        EXPECT_EQ(intake.Select(kSelectRoll).size(), 4u);
        EXPECT_EQ(log.Lines().size(), 1u);
        // The thirtieth second. The short roll is now taken as meant, and one name or none is
        // left.
        intake.Advance(1s);
        EXPECT_TRUE(loader.PollDropFolder());
        EXPECT_LT(intake.Select(kSelectRoll).size(), 2u);
        EXPECT_TRUE(intake.DropFolderNames().empty());
    }
}

// A rename brings the whole file under its name in one step, so there is nothing to settle: the
// import comes with the next poll although the clock stands still.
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
        CConflictIntake intake;
        WriteOldFile(intake / testCase.sFrom, kRollCsv);
        CCsvLoader loader = intake.Loader();
        // Nothing to import yet. In the second case the file already lies in the drop folder, but
        // under a name without a mapping.
        EXPECT_FALSE(loader.PollDropFolder());
        fs::rename(intake / testCase.sFrom, intake.Drop("NominalRoll.csv"));
        EXPECT_TRUE(loader.PollDropFolder());
        EXPECT_EQ(intake.Select(kSelectRoll), kImportedRoll);
        EXPECT_TRUE(intake.DropFolderNames().empty());
    }
}

// The file arrives after the first pass has listed the folder but before that pass ends. The
// change must not get lost between the two; the next poll has to find it.
TEST(CsvLoader, AFileArrivingDuringTheFirstPassIsPickedUpByTheNextPoll) {
    CConflictIntake intake;
    WriteOldFile(intake / "honours.csv", kHonoursCsv);
    WriteOldFile(intake.Drop("NominalRoll.csv"), kRollCsv);
    // The shell of the first import delivers honours.csv into the drop folder, as another
    // program would while the pass runs.
    const std::string sShell =
        intake.ShellWrapper("deliver-then-sqlite3", "if [ -e '" + intake / "honours.csv" +
                                                        "' ]; then mv '" + intake / "honours.csv" +
                                                        "' '" + intake.DropFolder() + "/'; fi");
    // The constructor imports the roll, and the wrapper moves honours.csv in meanwhile. The test
    // for the file in the script lets later shells skip that step.
    CCsvLoader loader = intake.Loader(sShell);
    EXPECT_EQ(intake.DropFolderNames(), std::vector<std::string>{"honours.csv"});
    EXPECT_EQ(intake.Select(kSelectHonours), kNoRows);

    EXPECT_TRUE(loader.PollDropFolder());
    EXPECT_EQ(intake.Select(kSelectHonours), kImportedHonours);
    EXPECT_EQ(intake.Select(kSelectRoll), kImportedRoll);
    EXPECT_TRUE(intake.DropFolderNames().empty());
}

// While an import runs, its file lies in the claim folder and its own name is free. A new delivery
// under that name is a file of its own, which the import that ends must neither overwrite nor
// delete.
TEST(CsvLoader, ADeliveryUnderTheSameNameDuringAnImportIsImportedAfterIt) {
    constexpr const char* kNewRollCsv = "ID|Service|Last|First\n3|S3|Green|Eve\n";
    struct Case {
        const char* sCondition;
        const char* sDeliver; // shell commands; $new is the new roll, $name the delivered name
    };
    const Case cases[] = {
        {"moved onto the name", "mv \"$new\" \"$name\""},
        {"written in place", "cat \"$new\" > \"$name\"; rm \"$new\""},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        CConflictIntake intake;
        WriteFile(intake / "new.csv", kNewRollCsv);
        // The delivery happens while the shell is about to read the file: the test knows the
        // moment without waiting for it.
        const std::string sShell = intake.ShellWrapper(
            "deliver-again-then-sqlite3",
            "new='" + intake / "new.csv" + "'; name='" + intake.Drop("NominalRoll.csv") +
                "'; if [ -e \"$new\" ]; then " + testCase.sDeliver + "; fi");
        CCsvLoader loader = intake.Loader(sShell);
        intake.Deliver("NominalRoll.csv", kRollCsv);
        EXPECT_TRUE(loader.PollDropFolder());
        // The import under way goes on with the file it claimed, so the roll holds the old
        // delivery and the new one still lies untouched in the folder.
        EXPECT_EQ(intake.Select(kSelectRoll), kImportedRoll);
        EXPECT_EQ(ReadFile(intake.Drop("NominalRoll.csv")), kNewRollCsv);

        // A file moved in goes at once, one written in place once left alone.
        loader.PollDropFolder();
        // Needed for the case written in place. The file moved in was imported by the poll before,
        // and the poll after this finds nothing more to do for it.
        intake.Settle();
        loader.PollDropFolder();
        EXPECT_EQ(intake.Select(kSelectRoll), std::vector<std::string>{"3|Green"});
        EXPECT_EQ(intake.DropFolderNames(), std::vector<std::string>{});
    }
}

// The file grows after the shell has read it, so the staged rows are not its full content. The
// loader has to notice, discard them, put the file back under its name and start over once it has
// settled.
TEST(CsvLoader, AFileChangedWhileTheShellReadItIsWithdrawnAndImportedWholeLater) {
    CConflictIntake intake;
    RunSql(intake.Roll(kWw1), "insert into nominalroll (id, last_name) values (7, 'Old');");
    // A writer that had the file open before it was claimed adds a row once the shell has read
    // it, the first time only: what the shell read is not the whole file.
    const std::string sClaimed =
        intake.DropFolder() + "/" + CClaimFolder::kName + "/NominalRoll.csv";
    // The script passes the shell's output on line by line. At the line korvel-import-staged it
    // first adds a row to the claimed file and only then hands the line on, so the loader hears of
    // the finished reading after the file has changed. The file named once keeps this from
    // happening again.
    const std::string sShell = intake.Executable(
        "write-on-while-sqlite3-reads", "/usr/bin/sqlite3 \"$@\" | while read -r line; do\n"
                                        "    if [ \"$line\" = korvel-import-staged ] && [ ! -e '" +
                                            intake / "once" +
                                            "' ]; then\n"
                                            "        touch '" +
                                            intake / "once" +
                                            "'; printf '3|S3|Green|Eve|4th\\n' >> '" + sClaimed +
                                            "'\n"
                                            "    fi\n"
                                            "    echo \"$line\"\n"
                                            "done\n");
    CCsvLoader loader = intake.Loader(sShell);
    const CLogCapture log;
    intake.Deliver("NominalRoll.csv", kRollCsv);
    // The import was neither completed nor failed, so the pass reports nothing processed.
    EXPECT_FALSE(loader.PollDropFolder());
    EXPECT_TRUE(log.HasLineStartingWith("CsvLoader found file:" + intake.Drop("NominalRoll.csv") +
                                        " changed while it was imported"));
    EXPECT_EQ(intake.Select(kSelectRoll), std::vector<std::string>{"7|Old"});
    // The file is back in the drop folder with the row added while it was claimed, so nothing that
    // the writer wrote is lost.
    EXPECT_EQ(ReadFile(intake.Drop("NominalRoll.csv")),
              std::string(kRollCsv) + "3|S3|Green|Eve|4th\n");
    EXPECT_FALSE(log.HasLineStartingWith("unable to import csv file:"));

    // The row added makes it a file written in place, which has to settle like any other.
    EXPECT_FALSE(loader.PollDropFolder());
    intake.Settle();
    EXPECT_TRUE(loader.PollDropFolder());
    EXPECT_EQ(intake.Select(kSelectRoll),
              (std::vector<std::string>{"1|Smith", "2|Brown", "3|Green"}));
    EXPECT_TRUE(intake.DropFolderNames().empty());
}

// A file in the claim folder at the start means that an earlier server ended in the middle of an
// import. It is taken up again, unless a newer file under the same name has made it obsolete.
TEST(CsvLoader, AFileLeftClaimedByAnImportThatDidNotFinishIsImportedAgain) {
    struct Case {
        const char* sCondition;
        bool bNewerDelivery;
        std::vector<std::string> asRoll;
    };
    const Case cases[] = {
        {"alone", false, kImportedRoll},
        {"with a newer delivery under its name", true, std::vector<std::string>{"3|Green"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        CConflictIntake intake;
        // Builds by hand the state that such an import leaves: the claim folder with the file in
        // it under its own name.
        fs::create_directory(intake.Drop(CClaimFolder::kName));
        WriteOldFile(intake.Drop(CClaimFolder::kName) + "/NominalRoll.csv", kRollCsv);
        if (testCase.bNewerDelivery) {
            WriteOldFile(intake.Drop("NominalRoll.csv"), "ID|Service|Last|First\n3|S3|Green|Eve\n");
        }
        const CLogCapture log;
        const CCsvLoader loader = intake.Loader();
        EXPECT_TRUE(
            log.HasLineStartingWith("CsvLoader found file:" + intake.Drop("NominalRoll.csv") +
                                    " from an import that did not finish"));
        // With a newer delivery the claimed file is dropped and the log says so; alone, it is
        // imported and the line must not appear.
        EXPECT_EQ(log.HasLineStartingWith("CsvLoader dropped an earlier delivery of file:"),
                  testCase.bNewerDelivery);
        EXPECT_EQ(intake.Select(kSelectRoll), testCase.asRoll);
        // One import in either case. Had the older file been imported before the newer one, the
        // counter would be 2.
        EXPECT_EQ(intake.Select(kSelectWallVersion), std::vector<std::string>{"1"});
        EXPECT_TRUE(intake.DropFolderNames().empty());
    }
}

// Leftovers are removed by their name and by nobody having them open. Files in use and files with
// other names stay, so several servers can share the folder.
TEST(CsvLoader, AStartRemovesTheImportFilesOfImportsThatDidNotFinishButNoneInUse) {
    CConflictIntake intake;
    const std::string sFolder = intake.ScriptFolder();
    struct Case {
        const char* sName;
        bool bHeldOpen;
        bool bRemoved;
    };
    const Case cases[] = {
        {"korvel_wall_sever_a1B2c3.tmp", false, true},
        {"korvel_wall_staging_a1B2c3.sl3", false, true},
        {"korvel_wall_staging_a1B2c3.sl3-journal", false, true},
        {"korvel_wall_staging_d4E5f6.sl3", true, false},
        {"korvel_wall_sever_d4E5f6.tmp", true, false},
        {"other_program.tmp", false, false},
    };
    // Keeps the child processes, and with them their open files, alive until the end of the test.
    std::vector<std::unique_ptr<CChildProcess>> apHolder;
    for (const auto& testCase : cases) {
        WriteFile(sFolder + "/" + testCase.sName, "x");
        if (testCase.bHeldOpen) {
            // An import of another server in progress: its shell holds the file open.
            apHolder.push_back(std::make_unique<CChildProcess>(
                std::vector<std::string>{"/bin/sh", "-c", "exec 3<\"$0\"; echo open; read done",
                                         sFolder + "/" + testCase.sName},
                CChildProcess::EStreams::Pipes));
            // Waits until the child really holds the file. Without this the loader could start
            // first and remove it.
            ASSERT_EQ(apHolder.back()->ReadLine(), "open");
        }
    }
    const CLogCapture log;
    const CCsvLoader loader = intake.Loader();
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        const std::string sPath = sFolder + "/" + testCase.sName;
        EXPECT_EQ(fs::exists(sPath), !testCase.bRemoved);
        // The log line must appear for the files that were removed and for no other.
        EXPECT_EQ(
            log.HasLineStartingWith("removed " + sPath + ", left by an import that did not finish"),
            testCase.bRemoved);
    }
}

// Ids have to be unique integers, since the wall refers to people by them. One bad row is enough
// to refuse the whole file, and the old roll, its wall and the poppy on it stay.
TEST(CsvLoader, ARollWhoseIdsAreNotUniqueIntegersIsRefusedAndTheOldRollAndWallStay) {
    struct Case {
        const char* sCondition;
        const char* sCsv;
        const char* sLine;
    };
    // The log counts the bad rows and names the first, with rows counted from the one after the
    // header. For the ids 1, 2, 1, 2 the first two are accepted and the repeats are bad: 2 rows,
    // the first being row 3.
    const Case cases[] = {
        {"a text id", "ID|Service|Last|First\n1|S1|Smith|John\nx7|S2|Brown|Ann\n",
         "1 rows of nominalroll have an id that is not a unique integer; the first is row 2 of the "
         "file, id 'x7'"},
        {"an empty id", "ID|Service|Last|First\n|S1|Smith|John\n2|S2|Brown|Ann\n",
         "1 rows of nominalroll have an id that is not a unique integer; the first is row 1 of the "
         "file, id ''"},
        {"a duplicated id",
         "ID|Service|Last|First\n1|S1|Smith|John\n2|S2|Brown|Ann\n1|S3|Green|Eve\n2|S4|Grey|Al\n",
         "2 rows of nominalroll have an id that is not a unique integer; the first is row 3 of the "
         "file, id 1"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        CConflictIntake intake;
        RunSql(intake.Roll(kWw1),
               "insert into nominalroll (id, last_name) values (7, 'Old'), (8, 'Older');"
               "insert into wall values (7, 1, 42, '2026-11-11'), (8, 2, NULL, NULL);");
        // quote turns a missing poppy into the text NULL. Joined as it is, an SQL NULL would make
        // the whole row NULL and hide the other two values.
        const std::vector<std::string> asOldWall = intake.Select(
            "select nominalroll_id || '|' || display_index || '|' || quote(poppy_id) from wall "
            "order by 1");
        CCsvLoader loader = intake.Loader();
        const CLogCapture log;
        intake.Deliver("NominalRoll.csv", testCase.sCsv);
        loader.PollDropFolder();
        const auto asLine = log.Lines();
        EXPECT_NE(std::find(asLine.begin(), asLine.end(), testCase.sLine), asLine.end())
            << testing::PrintToString(asLine);
        EXPECT_TRUE(log.HasLineStartingWith("unable to import csv file: " +
                                            intake.Drop("NominalRoll.csv")));
        EXPECT_EQ(intake.Select(kSelectRoll), (std::vector<std::string>{"7|Old", "8|Older"}));
        EXPECT_EQ(intake.Select("select nominalroll_id || '|' || display_index || '|' || "
                                "quote(poppy_id) from wall order by 1"),
                  asOldWall);
        EXPECT_EQ(ReadFile(intake.Drop("NominalRoll.csv")), testCase.sCsv);
    }
}

// /bin/true ends with exit code 0 without reading anything. The loader must wait for the shell's
// own confirmation and not take the exit code as proof, or it would delete a file that was not
// imported.
TEST(CsvLoader, AShellThatImportsNothingIsAFailureWhateverItsExitStatus) {
    CConflictIntake intake;
    CCsvLoader loader = intake.Loader("/bin/true");
    const CLogCapture log;
    intake.Deliver("NominalRoll.csv", kRollCsv);
    EXPECT_TRUE(loader.PollDropFolder());
    EXPECT_TRUE(LinesMatch(
        log.Lines(),
        {"/bin/true -init /dev/null \"" + intake.ScriptFolder() + "/korvel_wall_staging_*",
         "sqlite shell exit code 0: the shell did not confirm the import; is /bin/true the "
         "sqlite3 shell?",
         "file Deleted:*",
         "unable to import csv file: " + intake.Drop("NominalRoll.csv") +
             " database: korvel_ww1.sl3"}));
    EXPECT_EQ(ReadFile(intake.Drop("NominalRoll.csv")), kRollCsv);
}

// The script leaves a child in the background that inherits its output pipes and does not end. A
// loader that read until the pipes close would hang; it has to stop when the shell itself has
// exited.
TEST(CsvLoader, AShellThatLeavesAProcessHoldingItsPipesIsDoneWhenItExits) {
    CConflictIntake intake;
    const std::string sNever = intake / "never";
    // Nobody opens this pipe for writing, so a process that opens it for reading blocks for good.
    ASSERT_EQ(RunProcess({"/usr/bin/mkfifo", sNever}).Describe(), "exit code 0");
    const std::string sShell =
        intake.ShellWrapper("sqlite3-leaving-a-process", "{ read x < '" + sNever + "'; } &");
    CCsvLoader loader = intake.Loader(sShell);
    const CLogCapture log;
    intake.Deliver("NominalRoll.csv", kRollCsv);
    EXPECT_TRUE(loader.PollDropFolder());
    EXPECT_TRUE(LinesMatch(log.Lines(), intake.Imported("NominalRoll.csv", sShell)));
    EXPECT_EQ(intake.Select(kSelectRoll), kImportedRoll);
    EXPECT_EQ(intake.Select(kSelectWall), kImportedWall);
    EXPECT_TRUE(intake.DropFolderNames().empty());
}

// The quiet shell is first named in a warning, after 30 s without progress, and ended after 5
// minutes. From then on it is a failed import like others: the file is put back and tried again.
TEST(CsvLoader, AShellThatMakesNoProgressIsNamedOnceThenEndedAndTriedAgain) {
    CConflictIntake intake;
    const std::string sNever = intake / "never";
    ASSERT_EQ(RunProcess({"/usr/bin/mkfifo", sNever}).Describe(), "exit code 0");
    // The first shell neither reads nor writes: it waits for what never comes. Later ones import.
    const std::string sStalled = intake / "stalled once";
    // The file stalled once is made before the script blocks, so the next run finds it and goes on
    // to the import.
    const std::string sShell = intake.ShellWrapper(
        "sqlite3-stalling-once", "if [ ! -e '" + sStalled + "' ]; then touch '" + sStalled +
                                     "'; read x < '" + sNever + "'; fi");
    // Each look at the clock is a minute later than the one before, so that the quiet shell is
    // seen for what it is without waiting for it.
    const auto tStart = std::chrono::system_clock::now();
    int iLooks = 0;
    // Each call of this clock adds a minute: the first answers tStart + 1 min, the second tStart +
    // 2 min. The limits of 30 s and 5 minutes are thus passed after a few looks.
    CCsvLoader loader(intake.DropFolder(), intake.Database(sShell),
                      [&] { return tStart + std::chrono::minutes(++iLooks); });
    const CLogCapture log;
    intake.Deliver("NominalRoll.csv", kRollCsv);
    EXPECT_TRUE(loader.PollDropFolder());
    const auto asLine = log.Lines();
    ASSERT_EQ(asLine.size(), 5U) << testing::PrintToString(asLine);
    // The process number in the middle differs each time, so the start and the end of the line are
    // checked apart.
    EXPECT_TRUE(asLine[1].starts_with("the sqlite3 shell (process ")) << asLine[1];
    EXPECT_TRUE(asLine[1].ends_with(") importing " + intake.Drop("NominalRoll.csv") +
                                    " has made no progress for 30 s"))
        << asLine[1];
    EXPECT_TRUE(LinesMatch(
        {asLine.begin() + 2, asLine.end()},
        {"sqlite shell killed by signal 9: the sqlite3 shell made no progress for 5 minutes and "
         "was ended",
         "file Deleted:*",
         "unable to import csv file: " + intake.Drop("NominalRoll.csv") +
             " database: korvel_ww1.sl3"}));
    EXPECT_EQ(intake.Select(kSelectRoll), kNoRows);
    EXPECT_EQ(intake.DropFolderNames(), std::vector<std::string>{"NominalRoll.csv"});

    // Tried again by itself, as any failed import.
    EXPECT_TRUE(loader.PollDropFolder());
    // No time has to be added for the retry: the clock moves on with each look and has already
    // passed the delay.
    EXPECT_EQ(intake.Select(kSelectRoll), kImportedRoll);
    EXPECT_TRUE(intake.DropFolderNames().empty());
}

// A stop during an import must not wait for the shell to finish. It is not a failure either: the
// log has no such line, the file is back under its name and the temporary import files are gone.
TEST(CsvLoader, AStopEndsAShellStillReadingAtOnceAndLeavesTheFileAsItWas) {
    CConflictIntake intake;
    const std::string sNever = intake / "never";
    ASSERT_EQ(RunProcess({"/usr/bin/mkfifo", sNever}).Describe(), "exit code 0");
    const std::string sShell =
        intake.ShellWrapper("sqlite3-that-hangs", "read x < '" + sNever + "'");
    std::stop_source stop;
    CTestClock clock;
    CCsvLoader loader(intake.DropFolder(), intake.Database(sShell), clock.Function(),
                      stop.get_token());
    const CLogCapture log;
    // Stops the server once the shell runs, as SIGTERM does.
    std::thread stopping([&] {
        // The command line in the log starts with the path of the shell, so this line tells that
        // the import has got as far as the shell.
        if (log.WaitForLineStartingWith(sShell + " ")) {
            stop.request_stop();
        }
    });
    intake.Deliver("NominalRoll.csv", kRollCsv);
    loader.PollDropFolder();
    // The thread uses the log and the stop source, so it has to end before both go out of scope.
    stopping.join();
    EXPECT_TRUE(stop.stop_requested());
    EXPECT_FALSE(log.HasLineStartingWith("unable to import csv file:"));
    EXPECT_EQ(intake.Select(kSelectRoll), kNoRows);
    EXPECT_EQ(intake.DropFolderNames(), std::vector<std::string>{"NominalRoll.csv"});
    EXPECT_TRUE(intake.ImportFilesLeft().empty());
}

// The shell writes far more than a pipe holds, so the loader must go on reading while it runs, or
// the shell would block. What reaches the log is the beginning and the end, with a note of how
// much was left out.
TEST(CsvLoader, ANoisyShellIsToldInOneBoundedLine) {
    CConflictIntake intake;
    const std::string sShell = intake.ShellWrapper(
        "noisy-sqlite3", "head -c 5000000 /dev/zero | tr '\\000' w >&2; echo >&2; echo last >&2");
    CCsvLoader loader = intake.Loader(sShell);
    const CLogCapture log;
    intake.Deliver("NominalRoll.csv", kRollCsv);
    EXPECT_TRUE(loader.PollDropFolder());
    EXPECT_EQ(intake.Select(kSelectRoll), kImportedRoll);
    const auto asLine = log.Lines();
    // The five lines of a normal import and the shell's output as the second of them.
    ASSERT_EQ(asLine.size(), 6U);
    EXPECT_TRUE(asLine[1].starts_with("sqlite shell exit code 0: wwww")) << asLine[1].substr(0, 40);
    EXPECT_TRUE(asLine[1].ends_with("www last")) << asLine[1].substr(asLine[1].size() - 40);
    // The output is 5000000 letters, a line break, the word last and its line break: 5000006 bytes
    // in 2 lines. With 4996934 left out, 3072 bytes are kept.
    EXPECT_NE(asLine[1].find(" [... 4996934 bytes left out of 5000006 bytes in 2 lines ...] "),
              std::string::npos)
        << asLine[1].substr(1530, 100);
    EXPECT_LT(asLine[1].size(), 3 * CBoundedText::kDefaultKept);
}

// The line break in the name has to survive the shell's script, where it would otherwise end a
// command, and must not split a line in the log.
TEST(CsvLoader, AFileNameWithALineBreakIsImportedAndLoggedOnOneLine) {
    CConflictIntake intake;
    intake.Map("roll\nnew.csv", kWw1, "nominalroll", "ID,Service,Last,First",
               "id,service_id,last_name,first_name");
    CCsvLoader loader = intake.Loader();
    const CLogCapture log;
    intake.Deliver("roll\nnew.csv", kRollCsv);
    EXPECT_TRUE(loader.PollDropFolder());
    EXPECT_EQ(intake.Select(kSelectRoll), kImportedRoll);
    EXPECT_TRUE(intake.DropFolderNames().empty());
    const auto asLine = log.Lines();
    ASSERT_EQ(asLine.size(), 5U);
    // The log shows the break as a backslash and an n, so the entry stays on one line.
    EXPECT_EQ(asLine[4], "file Deleted:" + intake.DropFolder() + "/roll\\nnew.csv");
}

// The folder does not exist at the start, then appears, vanishes and appears again. The loader
// tries to watch it again at intervals, says once what is wrong and once that it is back, and then
// imports what it finds.
TEST(CsvLoader, ADropFolderThatCannotBeWatchedIsWatchedOnceItCanBe) {
    CConflictIntake intake;
    const std::string sFolder = intake / "later";
    const auto pDatabase = intake.Database();
    CTestClock clock;
    const CLogCapture log;
    CCsvLoader loader(sFolder, pDatabase, clock.Function());
    EXPECT_FALSE(loader.PollDropFolder());
    fs::create_directory(sFolder);
    intake.Deliver("NominalRoll.csv", kRollCsv);
    // Filled through the ordinary drop folder and a rename, so the file arrives complete and needs
    // no settle time.
    fs::rename(intake.Drop("NominalRoll.csv"), sFolder + "/NominalRoll.csv");
    // Not before the next try.
    EXPECT_FALSE(loader.PollDropFolder());
    clock.Advance(CCsvLoader::kRewatchInterval);
    EXPECT_TRUE(loader.PollDropFolder());
    EXPECT_EQ(intake.Select(kSelectRoll), kImportedRoll);

    // The folder goes away and comes back.
    fs::remove_all(sFolder);
    // This pass notices that the folder is gone and logs the lost watch. The next try comes after
    // another interval.
    EXPECT_FALSE(loader.PollDropFolder());
    fs::create_directory(sFolder);
    // Written before the folder is watched again, so no change is seen for it. It is found because
    // the loader looks through the folder once the watch is back.
    WriteOldFile(sFolder + "/honours.csv", kHonoursCsv);
    clock.Advance(CCsvLoader::kRewatchInterval);
    EXPECT_TRUE(loader.PollDropFolder());
    EXPECT_EQ(intake.Select(kSelectHonours), kImportedHonours);
    // The whole log in order. The polls between two tries add nothing to it, so a folder that
    // stays away does not fill the log.
    EXPECT_TRUE(LinesMatch(
        log.Lines(), Joined({{"CCsvLoader full path:" + sFolder,
                              "detect change notification failed error:2 dir:[" + sFolder + "]",
                              "the drop folder `" + sFolder +
                                  "` does not exist; create it, or correct PathCsvDropFolder in "
                                  "the settings file",
                              "CCsvLoader watches dir:[" + sFolder + "] again"},
                             intake.ShellRun(),
                             {"imported 2 rows from " + sFolder +
                                  "/NominalRoll.csv into nominalroll of korvel_ww1.sl3 in *",
                              "the nominal roll of korvel_ww1.sl3 changed: *",
                              "file Deleted:" + sFolder + "/NominalRoll.csv",
                              "CCsvLoader lost the watch on dir:[" + sFolder +
                                  "]; it watches again once the folder is back",
                              "CCsvLoader watches dir:[" + sFolder + "] again"},
                             intake.ShellRun(),
                             {"imported 1 rows from " + sFolder +
                                  "/honours.csv into honours of korvel_ww1.sl3 in *",
                              "file Deleted:" + sFolder + "/honours.csv"}})));
}

// The file lies ready in the folder behind the link and has a mapping, so the link alone keeps it
// from being imported.
TEST(CsvLoader, ADropFolderThatIsALinkIsNotTakenFromAndSaysSo) {
    CConflictIntake intake;
    const std::string sLink = intake / "linked drop";
    fs::create_symlink(intake.DropFolder(), sLink);
    WriteOldFile(intake.Drop("NominalRoll.csv"), kRollCsv);
    CTestClock clock;
    const auto pDatabase = intake.Database();
    const CLogCapture log;
    CCsvLoader loader(sLink, pDatabase, clock.Function());
    // Far enough for another try, which must fail again without repeating the message.
    clock.Advance(CCsvLoader::kRewatchInterval);
    EXPECT_FALSE(loader.PollDropFolder());
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"CCsvLoader full path:" + sLink,
                                        "the drop folder " + sLink +
                                            " is a symbolic link; the server takes files only "
                                            "from the folder itself: name the folder it leads to "
                                            "in PathCsvDropFolder"}));
    EXPECT_EQ(intake.Select(kSelectRoll), kNoRows);
    EXPECT_EQ(intake.DropFolderNames(), std::vector<std::string>{"NominalRoll.csv"});
}

// The first poll finds no mapping for awards.csv. After one is added, the next poll imports the
// file, although the file and the folder are unchanged and the clock has not moved.
TEST(CsvLoader, TheMappingIsReadAgainWhenTheMetadataDatabaseChanged) {
    CConflictIntake intake;
    CCsvLoader loader = intake.Loader();
    intake.Deliver("awards.csv", kHonoursCsv);
    EXPECT_FALSE(loader.PollDropFolder());
    intake.Map("awards.csv", kWw1, "honours", "ID,Award", "id,award");
    EXPECT_TRUE(loader.PollDropFolder());
    EXPECT_EQ(intake.Select(kSelectHonours), kImportedHonours);
    EXPECT_TRUE(intake.DropFolderNames().empty());
}

// Names from the mapping become part of the script that the shell runs, so a row is accepted only
// if its names can't end a statement or start a new one. A refused row affects its own file alone:
// the file stays, the reason is logged and the other mappings go on working.
TEST(CsvLoader, MappingRowsThatCouldChangeTheScriptAreRefusedAndTheRestImports) {
    // One row of the mapping as it is stored, and the reason expected in the log. Each row breaks
    // a single rule, so the reason tells which check refused it.
    struct Case {
        const char* sCsvFileName;
        const char* sDatabaseName;
        const char* sTableName;
        const char* sCsvColNames;
        const char* sDestinationColNames;
        const char* sReason;
    };
    const Case cases[] = {
        {"a.csv", kWw1, "nominalroll;\n.shell touch pwned\nselect 1", "ID", "id",
         "table_name holds a line break, a semicolon or a control character"},
        {"b.csv", kWw1, "honours", "ID", "id) select 1; drop table wall; --",
         "destination_col_names holds a line break, a semicolon or a control character"},
        {"c.csv", kWw1, "honours", "ID\n.shell touch pwned", "id",
         "csv_col_names holds a line break, a semicolon or a control character"},
        {"d.csv", "../../outside.sl3", "honours", "ID", "id",
         "database_name must name a file inside the database folder"},
        {"e.csv", "/tmp/outside.sl3", "honours", "ID", "id",
         "database_name must name a file inside the database folder"},
        {"f.csv", kWw1, "honours h", "ID", "id", "table_name must be a plain SQL name"},
        {"g.csv", kWw1, "honours", "ID", "id) select (1",
         "destination_col_names must be column names separated by commas"},
        {"h.csv", kWw1, "honours", "\"ID", "id",
         "csv_col_names must be column names separated by commas"},
        {"i.csv", kWw1, "honours", "ID,Award", "id",
         "csv_col_names and destination_col_names must name as many columns (2 and 1)"},
    };
    CConflictIntake intake;
    for (const auto& testCase : cases) {
        intake.Map(testCase.sCsvFileName, testCase.sDatabaseName, testCase.sTableName,
                   testCase.sCsvColNames, testCase.sDestinationColNames);
        WriteOldFile(intake.Drop(testCase.sCsvFileName), kHonoursCsv);
    }
    // Quoted names may hold what plain ones may not.
    intake.Map("quoted.csv", kWw1, "honours", " \"ID\" , \"Award\"", "\"id\",award");
    WriteOldFile(intake.Drop("quoted.csv"), kHonoursCsv);
    // A command run from the script would create its file relative to the working directory.
    // Setting that here makes the check for pwned look in the right place.
    const CWorkingDirectory workingDirectory(intake.ScriptFolder());
    const CLogCapture log;
    const CCsvLoader loader = intake.Loader();
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCsvFileName);
        EXPECT_TRUE(log.HasLineStartingWith(std::string("CsvLoader refused the mapping of file:") +
                                            testCase.sCsvFileName + " (" + testCase.sReason +
                                            "); the file stays in the drop folder"));
        EXPECT_TRUE(fs::exists(intake.Drop(testCase.sCsvFileName)));
    }
    // The row can only have come from quoted.csv, whose mapping has quoted names with blanks
    // around them and is accepted.
    EXPECT_EQ(intake.Select(kSelectHonours), kImportedHonours);
    EXPECT_FALSE(fs::exists(intake.Drop("quoted.csv")));
    // The table can still be read, so the drop in the second case did not run. It is empty because
    // nobody is on the roll.
    EXPECT_EQ(intake.Select("select count(*) from wall"), std::vector<std::string>{"0"});
    EXPECT_FALSE(fs::exists(intake.ScriptFolder() + "/pwned"));
    EXPECT_FALSE(fs::exists(intake / "outside.sl3"));
}

} // namespace
