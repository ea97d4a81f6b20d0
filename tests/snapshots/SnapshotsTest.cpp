/*
 * Drives the snapshot code inside the test process, directly through CSnapshots and through the
 * CSV loader that asks for a snapshot before it imports, and checks the snapshot folder, the
 * database and the log. An intake object owns the folders and a clock, and the loaders and
 * CSnapshots objects made from it work on the same folders. Replacing such an object therefore
 * plays a restart of the server, after which anything remembered has to come from disk. In the
 * loader tests a file is delivered, the drop folder is polled and the clock is moved on between
 * passes, while the direct tests hand the clock's time to Take and Restore. The tests at the end
 * look at the snapshots' names, whose number, not their time, decides which is the newest.
 */
#include "snapshots/Snapshots.h"
#include "DatabaseDump.h"
#include "DatabaseFolder.h"
#include "FolderSnapshot.h"
#include "IntakeFolders.h"
#include "LogCapture.h"
#include "SqlFixture.h"
#include "TestClock.h"
#include "database/Database.h"
#include "intake/CsvLoader.h"
#include "platform/FileIdentity.h"
#include "platform/ProcessRunner.h"
#include "snapshots/SnapshotFolder.h"
#include "snapshots/SnapshotMarks.h"
#include "sqlite/connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kWw1 = "korvel_ww1.sl3";
// Four people against the three in the starting database, so a count of 4 tells the imported roll
// from the old one.
constexpr const char* kRollCsv = "ID|Last\n1|Smith\n2|Brown\n3|Green\n4|White\n";
// A header that matches the mapping but no rows: the import succeeds and leaves nobody, which is
// the loss the snapshots are there for.
constexpr const char* kHeaderOnlyCsv = "ID|Last\n";
constexpr const char* kHonoursCsv = "ID|Award\n1|MC\n";
// How long a lock holds up a test's database before the access gives up.
constexpr int kShortBusyTimeout = 100;
// Names, wall rows and poppies, in this order, of the database that CSnapshotIntake sets up.
const CRollCounts kEarlierRoll{3, 3, 2};

// The roll database of one conflict as an earlier import left it: three people on the wall, two
// with a poppy, the counters well along; roll.csv mapped to its nominal roll, honours.csv to its
// honours. A clock the test moves on.
class CSnapshotIntake : public CIntakeFolders {
public:
    CSnapshotIntake() {
        MakeRollDatabase(kWw1);
        Map("roll.csv", kWw1, "nominalroll", "ID,Last", "id,last_name");
        Map("honours.csv", kWw1, "honours", "ID,Award", "id,award");
        // The counters 4 and 9 are the base of the numbers expected later: an import that rebuilds
        // the wall raises its 4 to 5, and a restore after that gives 6 for the wall and 10 for the
        // schedule.
        RunSql(Roll(kWw1), "insert into nominalroll (id, last_name) values (1, 'Smith'), "
                           "(2, 'Brown'), (3, 'Green');"
                           "insert into wall values (1, 3, 42, '2026-11-11'), "
                           "(2, 1, 7, '2026-11-10'), (3, 2, NULL, NULL);"
                           "update version set change_id = 4 where table_name = 'wall';"
                           "update version set change_id = 9 where table_name = 'schedule';");
    }

    // As for a server started with --config /etc/korvelwall/server.ini.
    std::shared_ptr<const CSnapshots> Snapshots(int iKept) const {
        // A new object at each call, which knows nothing of what an earlier one did beyond what
        // lies in the folder.
        return std::make_shared<CSnapshots>(DatabaseFolder(), iKept, kShortBusyTimeout,
                                            "/etc/korvelwall/server.ini");
    }
    // The shell is the program that reads the CSV file; a test passes a wrapper around it to make
    // something happen while an import is under way.
    CCsvLoader Loader(int iKept, const std::string& sShell = "/usr/bin/sqlite3") {
        return CCsvLoader(DropFolder(),
                          std::make_shared<CDatabase>(sShell, DatabaseFolder(), kShortBusyTimeout),
                          m_clock.Function(), {}, Snapshots(iKept));
    }
    // The same, for a test that starts the server again.
    std::unique_ptr<CCsvLoader> StartedLoader(int iKept) {
        // Held by pointer, so that a test can end one loader before it makes the next on the same
        // drop folder.
        return std::make_unique<CCsvLoader>(
            DropFolder(),
            std::make_shared<CDatabase>("/usr/bin/sqlite3", DatabaseFolder(), kShortBusyTimeout),
            m_clock.Function(), std::stop_token(), Snapshots(iKept));
    }
    // The loaders read this clock themselves, while Take and Restore are handed Now(), so one call
    // moves the time for both.
    void Advance(CTestClock::Clock::duration duration) { m_clock.Advance(duration); }
    CTestClock::Clock::time_point Now() const { return m_clock.Now(); }

    CSnapshotFolder Folder() const { return {DatabaseFolder(), kWw1}; }
    // The paths of the database's snapshots, oldest first.
    std::vector<std::string> SnapshotPaths() const {
        std::vector<std::string> asPath;
        for (const auto& sName : Folder().Names()) {
            asPath.push_back(Folder().PathOf(sName));
        }
        return asPath;
    }
    // Everything in the snapshot folder, hidden files too, but what the server remembers of
    // them.
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> asName;
        std::error_code error;
        // The forms with an error code do not throw when the folder is missing; the result is then
        // empty, which is what the tests expect where no snapshot was taken. Comparing the result
        // with Folder().Names() shows up leftovers such as a half-written copy.
        for (fs::directory_iterator it(Folder().Path(), error), end; !error && it != end;
             it.increment(error)) {
            if (it->path().filename() != CSnapshotMarks::kFileName) {
                asName.push_back(it->path().filename().string());
            }
        }
        // A directory is read in no particular order, so the names are sorted to make them
        // comparable.
        std::sort(asName.begin(), asName.end());
        return asName;
    }

    // What readers see of the roll: the nominal roll, the wall with its poppies, the honours.
    CDatabaseDump Content() const {
        // Imports and restores raise the counters, so the version table would differ even where
        // the roll is the same again. Counters() looks at it separately.
        CDatabaseDump content = DumpDatabase(Roll(kWw1));
        content.erase("version");
        return content;
    }
    std::vector<std::string> Counters() const {
        return SelectTexts(Roll(kWw1), "select table_name || '=' || change_id from version "
                                       "order by table_name");
    }

private:
    CTestClock m_clock;
};

// With kEarlierRoll the line ends in "(names: 3, wall: 3, poppies: 2)".
std::string SnapshotLine(const std::string& sPath, const CRollCounts& counts) {
    return std::string("snapshot of ") + kWw1 + " taken: " + sPath + " (" + counts.Describe() + ")";
}

TEST(Snapshots, AHeaderOnlyFileEmptiesRollAndWallAndItsSnapshotBringsBackEveryPoppy) {
    CSnapshotIntake intake;
    const CDatabaseDump before = intake.Content();
    WriteOldFile(intake.Drop("roll.csv"), kHeaderOnlyCsv);
    const CLogCapture log;
    // Making the loader already imports the file that lies in the drop folder, so this test gets
    // by without a poll.
    const CCsvLoader loader = intake.Loader(5);

    // The file replaces the roll as it must: nobody is left, nor any poppy.
    EXPECT_EQ(DumpTable(intake.Roll(kWw1), "nominalroll"), std::vector<std::string>{});
    EXPECT_EQ(DumpTable(intake.Roll(kWw1), "wall"), std::vector<std::string>{});
    EXPECT_TRUE(intake.DropFolderNames().empty());
    const auto asSnapshot = intake.SnapshotPaths();
    ASSERT_EQ(asSnapshot.size(), 1u);
    EXPECT_TRUE(log.HasLineStartingWith(SnapshotLine(asSnapshot.front(), kEarlierRoll)));
    // The rebuild of the wall raised its counter from 4 to 5. The loader on its own writes no
    // schedule, so that counter is still 9 here.
    EXPECT_EQ(intake.Counters(), (std::vector<std::string>{"schedule=9", "wall=5"}));

    const std::string sName = intake.Folder().Names().front();
    const CDatabaseDump emptied = intake.Content();
    // A separate CSnapshots object does the restore, so it has to find the snapshot in the folder
    // and cannot lean on what the loader holds in memory.
    const CRestoredSnapshot restored = intake.Snapshots(5)->Restore(kWw1, sName, intake.Now());
    EXPECT_EQ(intake.Content(), before);
    EXPECT_EQ(restored.before, (CRollCounts{0, 0, 0}));
    EXPECT_EQ(restored.after, kEarlierRoll);
    // Above where they stood, and above the snapshot's own.
    EXPECT_EQ(intake.Counters(), (std::vector<std::string>{"schedule=10", "wall=6"}));
    EXPECT_EQ(restored.iWallChangeId, 6);
    EXPECT_EQ(restored.iScheduleChangeId, 10);
    // What the restore replaced is kept as the newest snapshot, named in what the restore says.
    ASSERT_TRUE(restored.sKeptBefore);
    EXPECT_EQ(intake.Folder().Names(), (std::vector<std::string>{sName, *restored.sKeptBefore}));
    EXPECT_TRUE(log.HasLineStartingWith(
        SnapshotLine(intake.Folder().PathOf(*restored.sKeptBefore), CRollCounts{0, 0, 0})));
    EXPECT_EQ(restored.Describe(kWw1, sName),
              "restored korvel_ww1.sl3 from the snapshot " + sName +
                  ": it holds names: 3, wall: 3, poppies: 2 (before: names: 0, wall: 0, "
                  "poppies: 0); change counters now wall 6, schedule 10; what it held before is "
                  "kept as the snapshot " +
                  *restored.sKeptBefore + ", which undoes this restore");
    // The snapshot stays for another restore, and the restore itself can be undone.
    EXPECT_EQ(intake.SnapshotPaths().front(), asSnapshot.front());
    // The restore kept the emptied roll as a snapshot, so restoring that one leads back to the
    // state from before the first restore.
    intake.Snapshots(5)->Restore(kWw1, *restored.sKeptBefore, intake.Now());
    EXPECT_EQ(intake.Content(), emptied);
}

// Both files are waiting when the drop folder is polled. A snapshot for each file would give two,
// and the second would already hold the new roll instead of the one the pass found.
TEST(Snapshots, APassTakesOneSnapshotOfADatabaseBeforeItsFirstImport) {
    CSnapshotIntake intake;
    const CDatabaseDump before = intake.Content();
    CCsvLoader loader = intake.Loader(5);
    intake.Deliver("roll.csv", kRollCsv);
    intake.Deliver("honours.csv", kHonoursCsv);
    EXPECT_TRUE(loader.PollDropFolder());
    ASSERT_EQ(intake.SnapshotPaths().size(), 1u);
    CDatabaseDump snapshot = DumpDatabase(intake.SnapshotPaths().front());
    snapshot.erase("version");
    EXPECT_EQ(snapshot, before);

    // The next pass that imports takes the next one, of the roll as that pass found it.
    intake.Advance(1min);
    intake.Deliver("honours.csv", kHonoursCsv);
    EXPECT_TRUE(loader.PollDropFolder());
    const auto asSnapshot = intake.SnapshotPaths();
    ASSERT_EQ(asSnapshot.size(), 2u);
    // The 4 names of the first pass's import, where the first snapshot has the 3 from before it.
    EXPECT_EQ(SelectTexts(asSnapshot.back(), "select count(*) from nominalroll"),
              std::vector<std::string>{"4"});
}

// Runs four importing passes for each setting, so that the limit lies below, at and above the
// number of snapshots taken.
TEST(Snapshots, OnlyTheNewestAreKeptAsTheSettingSaysAndNoneWithZero) {
    for (const int iKept : {0, 1, 2, 5}) {
        SCOPED_TRACE(iKept);
        CSnapshotIntake intake;
        CCsvLoader loader = intake.Loader(iKept);
        std::vector<std::string> asTaken;
        const CLogCapture log;
        for (int iPass = 0; iPass < 4; ++iPass) {
            intake.Advance(1min);
            // The expected name is worked out before the pass: the clock stands still until the
            // next Advance, and the numbers count on from 1 even when older snapshots have been
            // removed, so the last pass gives number 4.
            asTaken.push_back(
                CSnapshotFolder::NameOf(intake.Now(), static_cast<unsigned>(iPass) + 1));
            intake.Deliver("roll.csv", kRollCsv);
            EXPECT_TRUE(loader.PollDropFolder());
        }
        // With 5 to keep there are still just the 4 that were taken. The expected names are the
        // last nKept of them: with 2 these are numbers 3 and 4, and with 0 the range is empty.
        const std::size_t nKept = std::min<std::size_t>(static_cast<std::size_t>(iKept), 4);
        EXPECT_EQ(intake.Folder().Names(),
                  std::vector<std::string>(asTaken.end() - static_cast<std::ptrdiff_t>(nKept),
                                           asTaken.end()));
        // Hidden files count here as well, so a partial copy left behind by any of the passes
        // would show.
        EXPECT_EQ(intake.FolderEntries(), intake.Folder().Names());
        EXPECT_EQ(fs::exists(intake.DatabaseFolder() + "/snapshots"), iKept > 0);
        EXPECT_EQ(log.HasLineStartingWith("snapshot of "), iKept > 0);
    }
}

// The import depends on the snapshot: if it went ahead without one, this header-only file would
// wipe out the poppies with no way back. The file stays in the drop folder, and later polls try it
// again without a new delivery.
TEST(Snapshots, ASnapshotThatCannotBeWrittenKeepsTheFileChangesNothingAndIsTriedAgainByItself) {
    CSnapshotIntake intake;
    const CDatabaseDump before = intake.Content();
    // A file where the snapshot folder would go.
    WriteFile(intake.DatabaseFolder() + "/snapshots", "in the way");
    CCsvLoader loader = intake.Loader(5);
    std::vector<std::string> asLine;
    {
        const CLogCapture log;
        intake.Deliver("roll.csv", kHeaderOnlyCsv);
        // The result does not mean that the import succeeded: it is true for this first failure
        // and false below, where the same failure comes again.
        EXPECT_TRUE(loader.PollDropFolder());
        asLine = log.Lines();
    }
    // The star leaves open the reason given after the colon; the rest of both lines, their number
    // and their order are fixed.
    EXPECT_TRUE(LinesMatch(
        asLine,
        {"could not take a snapshot of korvel_ww1.sl3 in " + intake.Folder().Path() + ": *",
         "unable to import csv file: " + intake.Drop("roll.csv") + " database: korvel_ww1.sl3"}));
    EXPECT_EQ(ReadFile(intake.Drop("roll.csv")), kHeaderOnlyCsv);
    EXPECT_EQ(intake.Content(), before);
    {
        // Tried again with the same outcome: nothing new to say, nothing done.
        const CLogCapture log;
        // Makes the retry due. Without this the silence checked below could simply mean that
        // nothing had been tried.
        intake.Advance(1min);
        EXPECT_FALSE(loader.PollDropFolder());
        EXPECT_EQ(log.Lines(), std::vector<std::string>{});
    }
    EXPECT_EQ(intake.DropFolderNames(), std::vector<std::string>{"roll.csv"});

    // Once the way is clear, the retry that is due takes the snapshot and imports.
    fs::remove(intake.DatabaseFolder() + "/snapshots");
    intake.Advance(1min);
    EXPECT_TRUE(loader.PollDropFolder());
    EXPECT_TRUE(intake.DropFolderNames().empty());
    ASSERT_EQ(intake.SnapshotPaths().size(), 1u);
    CDatabaseDump snapshot = DumpDatabase(intake.SnapshotPaths().front());
    snapshot.erase("version");
    EXPECT_EQ(snapshot, before);
}

// Here the snapshot fails when the shell has already read the file, so an import under way has to
// be withdrawn and not merely left unstarted. The obstacle is a folder, either where the copy is
// written or where the finished snapshot gets its name.
TEST(Snapshots, ASnapshotThatFailsWhileTheShellReadsTheFileWithdrawsTheImportAndIsTriedAgain) {
    struct Case {
        const char* sCondition;
        bool bPartial; // in the way of the copy being written, else of the snapshot's name
    };
    const Case cases[] = {
        {"a folder where the copy is written", true},
        {"a folder put where the snapshot is named while the shell reads the file", false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        CSnapshotIntake intake;
        const CDatabaseDump before = intake.Content();
        // The name can be told beforehand: the clock stands still until Advance, and the first
        // snapshot in a folder has number 1. So the obstacle can be put exactly where it is
        // needed.
        const std::string sName = CSnapshotFolder::NameOf(intake.Now(), 1);
        const std::string sInTheWay = testCase.bPartial ? intake.Folder().PartialPathOf(sName)
                                                        : intake.Folder().PathOf(sName);
        // The obstacle contains a folder of its own, so it cannot be removed like a file or an
        // empty folder and stays in the way until the test calls remove_all.
        const std::string sMakeInTheWay = "mkdir -p '" + sInTheWay + "/in the way'";
        if (testCase.bPartial) {
            // The obstacle to the copy is there from the start. The one at the final name is made
            // by the shell wrapper below, so that it appears while the import is running.
            ASSERT_EQ(RunProcess({"/bin/sh", "-c", sMakeInTheWay}).Describe(), "exit code 0");
        }
        // The first shell notes that it read the file whole.
        const std::string sRead = intake / "read";
        // The marker file keeps the wrapper from making the obstacle again at the retry, which
        // would otherwise fail like the first try. It is set when the shell ended with status 0,
        // that is, after a complete read.
        const std::string sShell = intake.ShellWrapper(
            "sqlite3-noting-its-read",
            testCase.bPartial ? "" : "[ -e '" + sRead + "' ] || " + sMakeInTheWay,
            "[ $status -eq 0 ] && touch '" + sRead + "'");
        CCsvLoader loader = intake.Loader(5, sShell);
        {
            const CLogCapture log;
            intake.Deliver("roll.csv", kHeaderOnlyCsv);
            EXPECT_TRUE(loader.PollDropFolder());
            // Proves that the shell got through the file, so the failure tested here came during
            // the import and not before it began.
            EXPECT_TRUE(fs::exists(sRead));
            EXPECT_TRUE(log.HasLineStartingWith("could not take a snapshot of korvel_ww1.sl3 in " +
                                                intake.Folder().Path() + ": "));
            EXPECT_TRUE(
                log.HasLineStartingWith("unable to import csv file: " + intake.Drop("roll.csv") +
                                        " database: korvel_ww1.sl3"));
            EXPECT_FALSE(log.HasLineStartingWith("imported "));
        }
        EXPECT_EQ(ReadFile(intake.Drop("roll.csv")), kHeaderOnlyCsv);
        // The shell had read a file that empties the roll, and still all names, wall rows and
        // poppies are in place.
        EXPECT_EQ(intake.Content(), before);
        // Nothing of the copy is left beside what stood in its way.
        EXPECT_EQ(intake.FolderEntries(),
                  std::vector<std::string>{fs::path(sInTheWay).filename().string()});

        // Once the way is clear, the retry that is due takes the snapshot and imports.
        fs::remove_all(sInTheWay);
        intake.Advance(1min);
        EXPECT_TRUE(loader.PollDropFolder());
        EXPECT_TRUE(intake.DropFolderNames().empty());
        EXPECT_EQ(DumpTable(intake.Roll(kWw1), "nominalroll"), std::vector<std::string>{});
        ASSERT_EQ(intake.SnapshotPaths().size(), 1u);
        CDatabaseDump snapshot = DumpDatabase(intake.SnapshotPaths().front());
        snapshot.erase("version");
        EXPECT_EQ(snapshot, before);
    }
}

// Two threads meet here: the main one runs the import and waits in the poll, while the other plays
// a display client that writes to the same database in the middle of it.
TEST(Snapshots, TheSnapshotHoldsTheDatabaseAsTheImportFoundItWhateverIsWrittenWhileTheShellReads) {
    CSnapshotIntake intake;
    const CDatabaseDump before = intake.Content();
    const std::string sGo = intake / "go";
    // Opening a named pipe for reading blocks until another process or thread opens it for
    // writing. The shell wrapper therefore stands still after its read until the client thread has
    // done its part.
    ASSERT_EQ(RunProcess({"/usr/bin/mkfifo", sGo}).Describe(), "exit code 0");
    // Once it has read the whole file, the shell waits for the display client below.
    const std::string sShell =
        intake.ShellWrapper("sqlite3-then-wait", "", "read x < '" + sGo + "'");
    CCsvLoader loader = intake.Loader(5, sShell);
    const CLogCapture log;
    // A plain bool is enough, since the main thread looks at it after join(), which orders the two
    // accesses.
    bool bWritten = false;
    std::thread client([&] {
        // The log line with the shell's command tells the thread that the import has begun. If it
        // does not come, bWritten stays false and the test fails below.
        if (log.WaitForLineStartingWith(sShell + " ")) {
            // A display client writes while the import is under way.
            RunSql(intake.Roll(kWw1), "insert into honours (id, award) values (2, 'DCM');");
            bWritten = true;
        }
        // Stands outside the if, so the shell is released even when the awaited line did not come;
        // otherwise it would wait for ever and the poll would not return.
        std::ofstream(sGo) << "go\n";
    });
    intake.Deliver("roll.csv", kRollCsv);
    EXPECT_TRUE(loader.PollDropFolder());
    client.join();
    EXPECT_TRUE(bWritten);
    EXPECT_EQ(SelectTexts(intake.Roll(kWw1), "select count(*) from nominalroll"),
              std::vector<std::string>{"4"});
    // The client's write survives in the live database beside the four imported names. The import
    // neither undoes it nor fails because of it, while the snapshot checked below knows nothing of
    // it.
    EXPECT_EQ(SelectTexts(intake.Roll(kWw1), "select award from honours"),
              std::vector<std::string>{"DCM"});
    // Neither the new roll nor the client's write.
    ASSERT_EQ(intake.SnapshotPaths().size(), 1u);
    CDatabaseDump snapshot = DumpDatabase(intake.SnapshotPaths().front());
    snapshot.erase("version");
    EXPECT_EQ(snapshot, before);
}

// Each case holds a lock through a second connection, which stays open until the end of the loop's
// turn.
TEST(Snapshots, DisplayClientsMayReadDuringASnapshotButAWriterPastTheTimeOutFailsIt) {
    struct Case {
        const char* sCondition;
        const char* sHold; // what another connection holds while the snapshot is taken
        bool bTaken;
    };
    const Case cases[] = {
        {"a reader in the middle of a read", "BEGIN; SELECT count(*) FROM wall;", true},
        {"a writer with the exclusive lock", "BEGIN EXCLUSIVE;", false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        CSnapshotIntake intake;
        sqlite::connection client(intake.Roll(kWw1));
        // In SQLite a plain BEGIN takes no lock yet; the SELECT after it takes one for reading and
        // keeps it until the transaction ends. BEGIN EXCLUSIVE takes the exclusive lock at once.
        client.exec(testCase.sHold);
        const auto pSnapshots = intake.Snapshots(5);
        if (testCase.bTaken) {
            pSnapshots->Take(kWw1, intake.Now());
            ASSERT_EQ(intake.SnapshotPaths().size(), 1u);
            EXPECT_EQ(SelectTexts(intake.SnapshotPaths().front(), "select count(*) from wall"),
                      std::vector<std::string>{"3"});
        } else {
            try {
                pSnapshots->Take(kWw1, intake.Now());
                ADD_FAILURE() << "the snapshot was taken";
            } catch (const CSnapshotError& e) {
                // The end of the message is SQLite's own text for a busy database, which shows
                // that the lock was the reason and not some other failure.
                EXPECT_TRUE(std::string(e.what()).ends_with("database is locked")) << e.what();
            }
            // Nothing half written is left.
            EXPECT_EQ(intake.FolderEntries(), std::vector<std::string>{});
        }
    }
}

// Takes a first snapshot, does what the case says in between, and then asks twice more. A changed
// state gives one new copy and then none; an unchanged one gives a single line in the log and then
// silence.
TEST(Snapshots, ADatabaseUnchangedSinceItsNewestSnapshotIsNotCopiedAgainAndTheLogSaysSoOnce) {
    struct Case {
        const char* sCondition;
        std::function<void(CSnapshotIntake&)> between; // between the snapshots asked for
        bool bRestart; // the later ones asked of a server started again
        bool bTaken;
    };
    const auto nothing = [](CSnapshotIntake&) {};
    const Case cases[] = {
        {"nothing changed", nothing, false, false},
        {"nothing changed, and the server started again", nothing, true, false},
        {"a poppy placed",
         [](CSnapshotIntake& intake) {
             RunSql(intake.Roll(kWw1), "update wall set poppy_id = 5 where nominalroll_id = 3;");
         },
         false, true},
        {"the newest snapshot removed by hand",
         [](CSnapshotIntake& intake) { fs::remove(intake.SnapshotPaths().back()); }, false, true},
        {"what the server remembers of them lost",
         [](CSnapshotIntake& intake) {
             // Without this record nothing tells that the newest snapshot still matches the
             // database, so a copy is taken even though one with the same content lies in the
             // folder.
             fs::remove(intake.Folder().PathOf(CSnapshotMarks::kFileName));
         },
         false, true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        CSnapshotIntake intake;
        auto pSnapshots = intake.Snapshots(5);
        // The starting point for the later looks. If this one took nothing, the comparisons with
        // its name would mean nothing, hence the assertion.
        const auto first = pSnapshots->Take(kWw1, intake.Now());
        ASSERT_TRUE(first && first->bTaken);
        testCase.between(intake);
        if (testCase.bRestart) {
            // The new object has to learn from the folder that the database is unchanged, as it
            // shares no memory with the first.
            pSnapshots = intake.Snapshots(5);
        }
        // Numbered on from the look above, which was the first. The clock moves before each, so a
        // snapshot wrongly taken would have a name of its own.
        for (const int iLook : {2, 3}) {
            SCOPED_TRACE(iLook);
            intake.Advance(1min);
            const CLogCapture log;
            const auto later = pSnapshots->Take(kWw1, intake.Now());
            ASSERT_TRUE(later);
            const auto asName = intake.Folder().Names();
            ASSERT_FALSE(asName.empty());
            // Whether or not it made a copy, Take names the snapshot that holds the present state,
            // which is the newest in the folder.
            EXPECT_EQ(later->sName, asName.back());
            if (testCase.bTaken) {
                // The second takes one, the third finds nothing changed since.
                EXPECT_EQ(later->bTaken, iLook == 2);
                EXPECT_EQ(log.HasLineStartingWith("snapshot of korvel_ww1.sl3 taken: "),
                          iLook == 2);
                // What follows is about the cases in which no new copy may be made.
                continue;
            }
            EXPECT_FALSE(later->bTaken);
            EXPECT_EQ(asName, std::vector<std::string>{first->sName});
            // Said once, not at every look.
            EXPECT_EQ(later->bTold, iLook == 2);
            // The whole log is compared, so an additional line of any kind fails the case too.
            EXPECT_EQ(
                log.Lines(),
                iLook == 2
                    ? std::vector<std::string>{"no new snapshot of korvel_ww1.sl3: it has not "
                                               "changed since the snapshot " +
                                               first->sName}
                    : std::vector<std::string>{});
        }
    }
}

// The marks file is brought to its settled state by two looks before the import. The import then
// finds its snapshot already there and holds none back, so it has no reason to write the file
// again.
TEST(Snapshots, AnImportThatHoldsNothingBackLeavesWhatTheServerRemembersOfTheSnapshotsAlone) {
    CSnapshotIntake intake;
    const auto pSnapshots = intake.Snapshots(5);
    pSnapshots->Take(kWw1, intake.Now());
    // Nothing changed since: the second look only notes that it said so.
    pSnapshots->Take(kWw1, intake.Now());
    const std::string sMarks = intake.Folder().PathOf(CSnapshotMarks::kFileName);
    // Equal text alone would not show a file that was replaced by one with the same contents, so
    // its identity is compared as well.
    const auto marksBefore = IdentityOf(sMarks);
    ASSERT_TRUE(marksBefore);
    const std::string sMarksText = ReadFile(sMarks);
    CCsvLoader loader = intake.Loader(5);
    intake.Deliver("honours.csv", kHonoursCsv);
    EXPECT_TRUE(loader.PollDropFolder());
    EXPECT_EQ(SelectTexts(intake.Roll(kWw1), "select award from honours"),
              std::vector<std::string>{"MC"});
    // The database still matched the snapshot when the import began, so the pass took no second
    // one.
    EXPECT_EQ(intake.Folder().Names().size(), 1u);
    EXPECT_EQ(IdentityOf(sMarks), marksBefore);
    EXPECT_EQ(ReadFile(sMarks), sMarksText);
}

// What a schedule rewrite or a visitor's poppy does between two looks: the database changes.
void ChangeRoll(const CSnapshotIntake& intake) {
    // Touches a counter and leaves the names and poppies alone. Content() stays the same, yet the
    // database no longer matches its newest snapshot, so the next import has to take another.
    RunSql(intake.Roll(kWw1),
           "update version set change_id = change_id + 1 where table_name = 'schedule';");
}

// Follows one held snapshot from the import that emptied the roll, through failing retries and a
// restart, to the point where it may be rotated out. With 2 to keep, ordinary rotation would drop
// it after two more snapshots.
TEST(Snapshots, RetriesOfAFailingFileNeverRotateOutTheSnapshotThatHoldsTheEmptiedRollsPoppies) {
    CSnapshotIntake intake;
    const CDatabaseDump before = intake.Content();
    std::unique_ptr<CCsvLoader> loader = intake.StartedLoader(2);
    std::vector<std::string> asLine;
    {
        const CLogCapture log;
        intake.Deliver("roll.csv", kHeaderOnlyCsv);
        EXPECT_TRUE(loader->PollDropFolder());
        asLine = log.Lines();
    }
    ASSERT_EQ(intake.Folder().Names().size(), 1u);
    const std::string sHeld = intake.Folder().Names().front();
    // The warning is the last line of the pass, and it gives the restore command ready to run,
    // with the settings path the server was started with.
    EXPECT_EQ(asLine.back(),
              "the import of " + intake.Drop("roll.csv") +
                  " left the nominal roll of korvel_ww1.sl3 with 0 of its 3 names and dropped 2 "
                  "poppies; the snapshot " +
                  sHeld +
                  " holds the roll as it was and is kept; to undo the import, stop the server "
                  "and run: korvelwall-server --restore korvel_ww1.sl3 " +
                  sHeld + " --config /etc/korvelwall/server.ini");

    // A "fixed" file that fails in its import (its ids repeat) is tried again and again while the
    // database changes around it; a server started again goes on with it.
    intake.Deliver("roll.csv", "ID|Last\n1|Smith\n1|Brown\n");
    // The counter changes before each try, so the tries keep taking new snapshots, far more than
    // the limit of 2. Afterwards there are 3: the held one in front and the newest two.
    for (int iTry = 0; iTry < 12; ++iTry) {
        if (iTry == 6) {
            // Ends the old loader first. With the assignment alone the new one would be built
            // while the old one still existed, since the right-hand side is evaluated before the
            // old pointer is released.
            loader.reset();
            loader = intake.StartedLoader(2);
        }
        ChangeRoll(intake);
        intake.Advance(2min);
        // The result is not looked at, as a repeated failure need not count as something new.
        loader->PollDropFolder();
    }
    EXPECT_EQ(intake.DropFolderNames(), std::vector<std::string>{"roll.csv"});
    auto asName = intake.Folder().Names();
    EXPECT_EQ(asName.size(), 3u);
    EXPECT_EQ(asName.front(), sHeld);
    // It brings back every name and poppy.
    intake.Snapshots(2)->Restore(kWw1, sHeld, intake.Now());
    EXPECT_EQ(intake.Content(), before);

    // The snapshot stays until a later import succeeded and two more have been taken since: the
    // good roll imported again would have brought back the names but not the poppies.
    intake.Deliver("roll.csv", kRollCsv);
    EXPECT_TRUE(loader->PollDropFolder());
    EXPECT_EQ(intake.Folder().Names().front(), sHeld);
    // The good import above ended the hold but did not remove the snapshot. At the start of each
    // of these two passes it is still there; the second pass makes two newer ones beyond it, and
    // with 2 to keep it then goes.
    for (int iPass = 0; iPass < 2; ++iPass) {
        EXPECT_EQ(intake.Folder().Names().front(), sHeld);
        intake.Advance(1min);
        intake.Deliver("honours.csv", kHonoursCsv);
        EXPECT_TRUE(loader->PollDropFolder());
    }
    asName = intake.Folder().Names();
    EXPECT_EQ(asName.size(), 2u);
    // Looks for the name anywhere in the list, since the count of 2 alone would not tell which
    // snapshots were left.
    EXPECT_EQ(std::find(asName.begin(), asName.end(), sHeld), asName.end());
}

// The name, the database and the path must reach the server unchanged when a shell reads the
// printed line.
TEST(Snapshots, TheRestoreCommandTheLogGivesCanBePastedAsItStands) {
    struct Case {
        const char* sConfigFile;
        const char* sCommand;
    };
    // Without a settings path the option --config is left out, and a plain path stands without
    // quotes. A path with a blank or a quote goes into single quotes; as nothing can be escaped
    // inside these, a quote in the path closes them, follows as \' and opens them again, so it's
    // becomes it'\''s.
    const Case cases[] = {
        {"", "korvelwall-server --restore korvel_ww1.sl3 20261111T093005.123Z-000001.sl3"},
        {"/etc/korvelwall/server.ini", "korvelwall-server --restore korvel_ww1.sl3 "
                                       "20261111T093005.123Z-000001.sl3 --config "
                                       "/etc/korvelwall/server.ini"},
        {"/etc/korvel wall/it's.ini", "korvelwall-server --restore korvel_ww1.sl3 "
                                      "20261111T093005.123Z-000001.sl3 --config "
                                      "'/etc/korvel wall/it'\\''s.ini'"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sConfigFile);
        // The line is put together from the names given, so no database or snapshot has to be set
        // up for it.
        const CSnapshots snapshots("/srv/database", 5, kShortBusyTimeout, testCase.sConfigFile);
        EXPECT_EQ(snapshots.RestoreCommandLine(kWw1, "20261111T093005.123Z-000001.sl3"),
                  testCase.sCommand);
    }
}

// A missing database holds nothing that an import could destroy, so Take returns without an
// exception and the import that will create the file is not held up.
TEST(Snapshots, ADatabaseThatDoesNotExistYetHasNoSnapshotAndItsImportGoesAhead) {
    CSnapshotIntake intake;
    const CLogCapture log;
    intake.Snapshots(5)->Take("korvel_new.sl3", intake.Now());
    EXPECT_EQ(log.Lines(),
              std::vector<std::string>{"no snapshot of korvel_new.sl3: it does not exist yet"});
    // SQLite creates a missing file when it opens one by default, so the look for a snapshot could
    // leave an empty database behind; this checks that it does not.
    EXPECT_FALSE(fs::exists(intake.Roll("korvel_new.sl3")));
    EXPECT_FALSE(fs::exists(intake.DatabaseFolder() + "/snapshots"));
}

// Sets up three entries with different contents: the full roll, the roll with one person off the
// wall, and a file that cannot be read.
TEST(Snapshots, TheListGivesEachSnapshotOldestFirstWithItsTimeAndWhatItHolds) {
    CSnapshotIntake intake;
    const auto pSnapshots = intake.Snapshots(5);
    const auto first = intake.Now();
    pSnapshots->Take(kWw1, first);
    // Takes one person with a poppy off the wall but leaves the name in the roll, so the counts go
    // from 3, 3, 2 to 3, 2, 1.
    RunSql(intake.Roll(kWw1), "delete from wall where nominalroll_id = 1;");
    intake.Advance(90s);
    pSnapshots->Take(kWw1, intake.Now());
    // A file under a snapshot's name that is not a database.
    const std::string sBroken = CSnapshotFolder::NameOf(intake.Now() + 1h, 3);
    // The name has the right form and the highest number, so the file belongs in the list and
    // comes last; only its content is wrong.
    WriteFile(intake.Folder().PathOf(sBroken), "not a database");
    // Has no snapshot's name and must not appear, which is why three entries are expected from
    // four files.
    WriteFile(intake.Folder().PathOf("notes.txt"), "not a snapshot's name");

    const auto aSnapshot = pSnapshots->List(kWw1);
    ASSERT_EQ(aSnapshot.size(), 3u);
    EXPECT_EQ(aSnapshot[0].sName, CSnapshotFolder::NameOf(first, 1));
    EXPECT_EQ(aSnapshot[0].counts, kEarlierRoll);
    EXPECT_EQ(aSnapshot[1].sName, CSnapshotFolder::NameOf(first + 90s, 2));
    EXPECT_EQ(aSnapshot[1].counts, (CRollCounts{3, 2, 1}));
    // A name carries the time to the millisecond, so both sides are cut down to that before they
    // are compared.
    EXPECT_EQ(std::chrono::floor<std::chrono::milliseconds>(aSnapshot[1].taken),
              std::chrono::floor<std::chrono::milliseconds>(first + 90s));
    EXPECT_EQ(aSnapshot[2].sName, sBroken);
    // An unreadable snapshot is listed all the same, without counts and with the reason, and does
    // not spoil the list for the others.
    EXPECT_EQ(aSnapshot[2].counts, std::nullopt);
    EXPECT_NE(aSnapshot[2].sUnreadable.find("not a database"), std::string::npos)
        << aSnapshot[2].sUnreadable;
    EXPECT_EQ(pSnapshots->Current(kWw1), (CRollCounts{3, 2, 1}));
    // A table that is not there has no count, rather than none in it.
    RunSql(intake.Roll(kWw1), "drop table wall;");
    const CRollCounts withoutWall = pSnapshots->Current(kWw1);
    // The poppies are stored in the wall table, so without it their count is missing as well. The
    // names are still counted.
    EXPECT_EQ(withoutWall, (CRollCounts{3, std::nullopt, std::nullopt}));
    EXPECT_EQ(withoutWall.Describe(), "names: 3, wall: no table, poppies: no table");
}

// Each case gets a database of its own with one good snapshot, tries a restore that must be
// refused, and then compares the database, the snapshot folder and a folder outside with what they
// were before.
TEST(Snapshots, ARestoreThatCannotBeDoneLeavesTheDatabaseAsItWas) {
    struct Case {
        const char* sCondition;
        std::string sDatabaseFile;
        std::string sSnapshot; // empty: the one snapshot taken
        bool bReaderHolds;
        std::string sError;         // what the message starts with
        // For the links out of the folder the start of the message is left open, and this part is
        // what identifies the refusal.
        std::string sErrorHas = {}; // and what it says further on
        // Puts what the case is about in place, with the taken snapshot's name; outside is a
        // folder of the test outside the database folder.
        std::function<void(const CSnapshotIntake&, const std::string& sTaken,
                           const std::string& sOutside)>
            prepare = {};
    };
    // A name of the valid form without a number, which Take does not give out in these tests. The
    // cases put something under it, or leave it to a database whose refusal comes first.
    const std::string sOther = "20300101T000000.000Z.sl3";
    const Case cases[] = {
        {"an absolute database path", "/etc/passwd", "", false,
         "'/etc/passwd' is not the name of a database file inside the database folder"},
        {"a database path that climbs out", "../korvel_ww1.sl3", "", false,
         "'../korvel_ww1.sl3' is not the name of a database file inside the database folder"},
        {"a snapshot in another folder", kWw1, "../korvel_ww2.sl3/20261111T093005.123Z.sl3", false,
         "there is no snapshot '../korvel_ww2.sl3/20261111T093005.123Z.sl3'"},
        {"a name that is not a snapshot's", kWw1, "korvel_ww1.sl3", false,
         "there is no snapshot 'korvel_ww1.sl3'"},
        {"a snapshot that is not there", kWw1, "20261111T093005.123Z.sl3", false,
         "there is no snapshot '20261111T093005.123Z.sl3'"},
        {"a display client that reads past the busy time-out", kWw1, "", true,
         "could not restore korvel_ww1.sl3 from "},
        {"a snapshot that is a link to a snapshot", kWw1, sOther, false,
         "there is no snapshot '" + sOther + "'", "",
         [&sOther](const CSnapshotIntake& intake, const std::string& sTaken, const std::string&) {
             // The link leads to a good snapshot in the same folder, so it can be refused for
             // being a link but not for what it holds.
             fs::create_symlink(intake.Folder().PathOf(sTaken), intake.Folder().PathOf(sOther));
         }},
        {"a snapshot that holds no roll database", kWw1, sOther, false, "the snapshot ",
         "holds no roll database: it has no table `nominalroll`, `wall`, `schedule`, `version`",
         [&sOther](const CSnapshotIntake& intake, const std::string&, const std::string&) {
             // A readable SQLite file under a valid name, so the name check lets it pass and the
             // look at its tables has to stop it.
             fs::copy_file(intake.DatabaseFolder() + "/metadata.sl3",
                           intake.Folder().PathOf(sOther));
         }},
        {"a roll database that is a link out of the folder", "linked.sl3", sOther, false, "",
         "linked.sl3 leads out of the folder ",
         [](const CSnapshotIntake& intake, const std::string&, const std::string& sOutside) {
             // The target is a complete roll database, so what is refused is where the link leads
             // and not its content.
             CreateRollDatabase(sOutside + "/linked.sl3");
             fs::create_symlink(sOutside + "/linked.sl3", intake.Roll("linked.sl3"));
         }},
        {"a snapshot folder that is a link out of the folder", "linked.sl3", sOther, false, "",
         "snapshots/linked.sl3 leads out of the folder ",
         [&sOther](const CSnapshotIntake& intake, const std::string&, const std::string& sOutside) {
             CreateRollDatabase(intake.Roll("linked.sl3"));
             fs::create_directories(sOutside + "/linked.sl3");
             // The snapshot behind the link is a true copy of a roll database under a valid name.
             // Apart from the linked folder nothing speaks against restoring it.
             fs::copy_file(intake.Roll(kWw1), sOutside + "/linked.sl3/" + sOther);
             fs::create_symlink(sOutside + "/linked.sl3",
                                intake.DatabaseFolder() + "/snapshots/linked.sl3");
         }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        CSnapshotIntake intake;
        const auto pSnapshots = intake.Snapshots(5);
        pSnapshots->Take(kWw1, intake.Now());
        // Makes the live database differ from its snapshot, so that a restore which went through
        // by mistake would show in the dump.
        RunSql(intake.Roll(kWw1), "delete from wall;");
        const std::string sOutside = intake / "outside";
        fs::create_directory(sOutside);
        if (testCase.prepare) {
            testCase.prepare(intake, intake.Folder().Names().front(), sOutside);
        }
        // Taken after the case has prepared its files and with the version table included, so not
        // even a counter may have moved.
        const CDatabaseDump before = DumpDatabase(intake.Roll(kWw1));
        // A restore that followed one of the links would write out here, where the dump of the
        // database would not show it.
        const CFolderSnapshot outsideBefore = SnapshotOf(sOutside);
        // An optional, so that only one case opens the reader and the test can close it before the
        // checks.
        std::optional<sqlite::connection> reader;
        if (testCase.bReaderHolds) {
            reader.emplace(intake.Roll(kWw1));
            reader->exec("BEGIN; SELECT count(*) FROM wall;");
        }
        const std::string sSnapshot =
            testCase.sSnapshot.empty() ? intake.Folder().Names().front() : testCase.sSnapshot;
        try {
            pSnapshots->Restore(testCase.sDatabaseFile, sSnapshot, intake.Now());
            ADD_FAILURE() << "restored";
        } catch (const CSnapshotError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(testCase.sError)) << e.what();
            EXPECT_NE(std::string(e.what()).find(testCase.sErrorHas), std::string::npos)
                << e.what();
        }
        // Ends the reader's transaction whether or not the restore was refused, so that it holds
        // no lock when the database is dumped.
        reader.reset();
        EXPECT_EQ(DumpDatabase(intake.Roll(kWw1)), before);
        EXPECT_EQ(SnapshotOf(sOutside), outsideBefore);
        // Nothing in the folder but the snapshots, in whatever order.
        std::vector<std::string> asName = intake.Folder().Names();
        // Names() goes by the snapshots' numbers and FolderEntries() by their text, so the two can
        // differ in order while holding the same files.
        std::sort(asName.begin(), asName.end());
        EXPECT_EQ(intake.FolderEntries(), asName);
    }
}

// Works on names alone: one is built from a time and a number, and then taken apart again. A name
// from which no time can be read has no number either.
TEST(SnapshotFolder, ANameTellsTheUtcTimeToTheMillisecondAndItsNumberAndOtherNamesTellNone) {
    const auto time =
        std::chrono::sys_days{std::chrono::year{2026} / 11 / 11} + 9h + 30min + 5s + 123456789ns;
    // What lies below the millisecond is dropped, so .123456789 becomes .123. The number is filled
    // up with zeros to six digits.
    EXPECT_EQ(CSnapshotFolder::NameOf(time, 42), "20261111T093005.123Z-000042.sl3");
    // Six digits are the least and not the limit: a longer number is written whole instead of
    // being cut.
    EXPECT_EQ(CSnapshotFolder::NameOf(time, 1234567), "20261111T093005.123Z-1234567.sl3");
    struct Case {
        const char* sName;
        std::uint64_t iNumber;
    };
    // The zeros in front are not needed for reading, so -7 is accepted as 7, and a name without a
    // number counts as 0, below the 1 with which numbering begins.
    const Case cases[] = {{"20261111T093005.123Z-000042.sl3", 42},
                          {"20261111T093005.123Z-7.sl3", 7},
                          // Taken by a server that did not number them yet.
                          {"20261111T093005.123Z.sl3", 0}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        EXPECT_EQ(CSnapshotFolder::TimeOf(testCase.sName),
                  std::chrono::floor<std::chrono::milliseconds>(time));
        EXPECT_EQ(CSnapshotFolder::NumberOf(testCase.sName), testCase.iNumber);
    }
    // Besides other forms, such as the names of partial copies, these are dates and hours that do
    // not exist (30 February, hour 24), numbers that are missing, signed or followed by a letter,
    // one of twenty nines that does not fit into 64 bits, and a wrong letter in place of the Z.
    for (const char* sName :
         {"20261111T093005.123Z.sl3.part", ".20261111T093005.123Z.sl3.part", "korvel_ww1.sl3",
          "20261111T093005Z.sl3", "20260230T093005.123Z.sl3", "20261111T243005.123Z.sl3",
          "2026111xT093005.123Z.sl3", "20261111 093005.123Z.sl3", "20261111T093005.123Z-.sl3",
          "20261111T093005.123Z-+4.sl3", "20261111T093005.123Z--4.sl3",
          "20261111T093005.123Z-4a.sl3", "20261111T093005.123Z_000042.sl3",
          "20261111T093005.123Z-99999999999999999999.sl3", "20261111T093005.123X-000042.sl3"}) {
        SCOPED_TRACE(sName);
        EXPECT_EQ(CSnapshotFolder::TimeOf(sName), std::nullopt);
        EXPECT_EQ(CSnapshotFolder::NumberOf(sName), std::nullopt);
    }
}

// The files are empty, as the order and the rotation go by the names and not by the content.
TEST(SnapshotFolder, TheNumberNotTheClockTellsTheNewestAndOldNamesComeFirst) {
    const CTempFolder folder;
    const CSnapshotFolder snapshots(folder.Path().string(), kWw1);
    fs::create_directories(snapshots.Path());
    // Read once and used for all the names, so that the expected ones match to the millisecond.
    const auto now = CSnapshotFolder::Clock::now();
    // Two of an older server, the later one first in the folder's order of names.
    WriteFile(snapshots.PathOf(CSnapshotFolder::NameOf(now - 2h, 0).substr(0, 20) + ".sl3"), "");
    // The first 20 characters of a name are its time, as in 20261111T093005.123Z. Cutting there
    // removes the number and gives the older form.
    WriteFile(snapshots.PathOf(CSnapshotFolder::NameOf(now - 3h, 0).substr(0, 20) + ".sl3"), "");
    // NewName counts on from the names it finds in the folder, so each name has to be written as a
    // file before the next is asked for, or the same number would come twice. The two files
    // without a number count as 0, so this one gets 1.
    const std::string sFirst = snapshots.NewName(now);
    WriteFile(snapshots.PathOf(sFirst), "");
    // The clock was set back an hour, and the next two come within one millisecond.
    const std::string sSecond = snapshots.NewName(now - 1h);
    WriteFile(snapshots.PathOf(sSecond), "");
    const std::string sThird = snapshots.NewName(now - 1h);
    WriteFile(snapshots.PathOf(sThird), "");
    // The number alone separates the second from the third, whose times are equal, and it puts
    // both after the first although their time is an hour earlier.
    EXPECT_EQ(sFirst, CSnapshotFolder::NameOf(now, 1));
    EXPECT_EQ(sSecond, CSnapshotFolder::NameOf(now - 1h, 2));
    EXPECT_EQ(sThird, CSnapshotFolder::NameOf(now - 1h, 3));
    // The two without a number come first and are ordered between themselves by time, three hours
    // ago before two; after them the numbers 1, 2 and 3 decide.
    EXPECT_EQ(snapshots.Names(),
              (std::vector<std::string>{CSnapshotFolder::NameOf(now - 3h, 0).substr(0, 20) + ".sl3",
                                        CSnapshotFolder::NameOf(now - 2h, 0).substr(0, 20) + ".sl3",
                                        sFirst, sSecond, sThird}));
    EXPECT_EQ(snapshots.Path(), folder / "snapshots/korvel_ww1.sl3");

    // The rotation keeps the newest, and what it is told to keep besides.
    snapshots.Thin(2, {sFirst});
    // Of the five files the newest two are numbers 2 and 3, and number 1 stays because it was
    // named. The two of the older form go, which leaves three, one more than the limit.
    EXPECT_EQ(snapshots.Names(), (std::vector<std::string>{sFirst, sSecond, sThird}));
}

} // namespace
