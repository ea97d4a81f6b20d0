/*
 * Drives the application's file intake and schedules by calling OnIdle by hand instead of running
 * an event loop. A test delivers files or changes a setting, calls OnIdle, and then looks at the
 * log, the drop folder and the change ids in the roll databases. One poll imports the mapped files
 * it finds and then computes the schedules of the conflicts. A schedule that could not be written
 * because its database was in use is tried again from a later OnIdle, timed by a clock the test
 * moves. The working directory has to be set before the application starts, since its settings
 * file is found there.
 */
#include "IntakeFolders.h"
#include "LogCapture.h"
#include "SqlFixture.h"
#include "TempFolder.h"
#include "TestClock.h"
#include "app/KorvelWallServerApplication.h"
#include "intake/CsvLoader.h"
#include "platform/ProcessRunner.h"
#include "settings/Settings.h"
#include "sqlite/connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

constexpr const char* kWw1 = "korvel_ww1.sl3";
constexpr const char* kWw2 = "korvel_ww2.sl3";
// Bars separate the fields in the files, while the mappings in the fixture list the same column
// names with commas.
constexpr const char* kRollCsv = "ID|Last\n1|Smith\n2|Brown\n";
constexpr const char* kHonoursCsv = "ID|Award\n1|MC\n";

// The application started headless over two conflicts with a standard display day, a working
// folder whose settings name the intake's folders, and three mapped files: the nominal rolls of
// both conflicts and the honours of the first.
class ApplicationIntakeTest : public testing::Test {
protected:
    ApplicationIntakeTest() {
        const std::string sMetadata = m_folders.DatabaseFolder() + "/metadata.sl3";
        RunSql(sMetadata, "insert into config values ('9:00', '17:00');");
        // The roll's file name also serves as the conflict's name, which is why the log lines
        // about a conflict can be searched for with the same constant.
        for (const char* sRoll : {kWw1, kWw2}) {
            m_folders.MakeRollDatabase(sRoll);
            RunSql(sMetadata, "insert into conflict (name, database_file) values ('" +
                                  std::string(sRoll) + "', '" + sRoll + "');");
            m_folders.Map(std::string(sRoll) + ".csv", sRoll, "nominalroll", "ID,Last",
                          "id,last_name");
        }
        m_folders.Map("honours.csv", kWw1, "honours", "ID,Award", "id,award");
        fs::create_directory(m_sWork);
        // The drop folder and database folder are set as full paths, so only the settings file
        // itself depends on the working directory.
        WriteFile(m_sWork + "/korvelwallserversetup.ini",
                  "[KorvelWallServer]\nPathDatabase=" + m_folders.DatabaseFolder() +
                      "\nPathCsvDropFolder=" + m_folders.DropFolder() + "\n");
    }

    CIntakeFolders m_folders;
    const std::string m_sWork = m_folders / "work";
};

// Counts whole lines that are equal, not lines that contain the text. The cast gives the unsigned
// type the expected counts have.
std::size_t CountOf(const std::vector<std::string>& asLine, const std::string& sLine) {
    return static_cast<std::size_t>(std::count(asLine.begin(), asLine.end(), sLine));
}

TEST_F(ApplicationIntakeTest, APollThatProcessesMappedFilesRecomputesTheSchedulesOnce) {
    const CWorkingDirectory workingDirectory(m_sWork);
    CKorvelWallServerApplication application;
    ASSERT_TRUE(application.InitInstance());
    ASSERT_TRUE(application.CsvLoader());

    struct Case {
        const char* sCondition;
        std::vector<std::string> asFile;
        std::size_t iRecomputations;
    };
    // Two of the three files belong to the first conflict, yet its schedule is computed once, as
    // is the second's: the work is done per pass, not per file. A file without a mapping changes
    // no data and brings no computation.
    const Case cases[] = {
        {"three mapped files", {"korvel_ww1.sl3.csv", "honours.csv", "korvel_ww2.sl3.csv"}, 1},
        {"a file without a mapping", {"notes.txt"}, 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        for (const auto& sFile : testCase.asFile) {
            m_folders.Deliver(sFile, sFile == "honours.csv" ? kHonoursCsv : kRollCsv);
        }
        // Opened after start-up, whose own computations would otherwise be counted too.
        const CLogCapture log;
        application.OnIdle();
        const auto asLine = log.Lines();
        for (const char* sRoll : {kWw1, kWw2}) {
            EXPECT_EQ(CountOf(asLine, "begin UpdateSChedule:" + std::string(sRoll)),
                      testCase.iRecomputations);
        }
    }
    // Imported files leave the drop folder, and the one nobody mapped stays where it was
    // delivered.
    EXPECT_EQ(m_folders.DropFolderNames(), std::vector<std::string>{"notes.txt"});
    // Written twice: at start-up, without rows as the walls were empty, and once after the pass.
    for (const char* sRoll : {kWw1, kWw2}) {
        // The later poll with notes.txt leaves the number at 2, as it writes no schedule.
        EXPECT_EQ(ChangeIds(m_folders.Roll(sRoll), "schedule"), std::vector<std::string>{"2"});
    }
}

TEST_F(ApplicationIntakeTest, ASettingsChangeReplacesTheLoaderAndTeardownReleasesIt) {
    const CWorkingDirectory workingDirectory(m_sWork);
    const std::string sOtherDrop = m_folders / "other drop";
    fs::create_directory(sOtherDrop);
    std::weak_ptr<CCsvLoader> pFirst;
    std::weak_ptr<CCsvLoader> pSecond;
    {
        CKorvelWallServerApplication application;
        ASSERT_TRUE(application.InitInstance());
        pFirst = application.CsvLoader();
        application.Settings()->SetPathCsvDropFolder(sOtherDrop);
        // Captures only what follows start-up, so the line found below comes from the second
        // loader.
        const CLogCapture log;
        application.CreateComponents();
        pSecond = application.CsvLoader();
        // The old loader has to be gone, or two loaders could be polling at once.
        EXPECT_TRUE(pFirst.expired());
        ASSERT_FALSE(pSecond.expired());
        EXPECT_TRUE(log.HasLineStartingWith("CCsvLoader full path:" + sOtherDrop));

        WriteFile(m_folders / "honours.csv", kHonoursCsv);
        // The file is written elsewhere and moved in whole, so the loader cannot meet it half
        // written.
        fs::rename(m_folders / "honours.csv", sOtherDrop + "/honours.csv");
        application.OnIdle();
        EXPECT_FALSE(fs::exists(sOtherDrop + "/honours.csv"));
        EXPECT_EQ(SelectTexts(m_folders.Roll(kWw1), "select award from honours"),
                  std::vector<std::string>{"MC"});
    }
    EXPECT_TRUE(pSecond.expired());
}

TEST_F(ApplicationIntakeTest, AScheduleKeptForABusyDatabaseIsDoneAgainByItselfSoon) {
    const CWorkingDirectory workingDirectory(m_sWork);
    RunSql(m_folders.Roll(kWw1), "insert into wall (nominalroll_id, display_index) values (1, 1);");
    struct Case {
        const char* sCondition;
        const char* sHold; // how a display client in a process of its own holds the database
        const char* sLine;
    };
    // An exclusive lock keeps the server from even reading, so the schedule cannot be computed. In
    // the second case the client's select leaves a read lock until its transaction ends: the
    // server can read and compute, but not commit its write. The temporary table lies outside the
    // roll database and takes no write lock on it. The two failures are told apart by their log
    // lines.
    const Case cases[] = {
        {"held exclusively", "BEGIN EXCLUSIVE;",
         "schedule kept as it was: korvel_ww1.sl3 is busy; it is computed again within a minute"},
        {"a read transaction across the write",
         "BEGIN; CREATE TEMP TABLE seen AS SELECT count(*) FROM schedule;",
         "schedule kept as it was: korvel_ww1.sl3 could not be written; it is written again "
         "within a minute"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        // Taken anew for each case, because the first case ends with a schedule written to the
        // same database.
        const auto asChangeId = ChangeIds(m_folders.Roll(kWw1), "schedule");
        CTestClock clock;
        CKorvelWallServerApplication application(
            CSettingsLocation::InWorkingDirectory(CKorvelWallServerApplication::kSettingsFileName),
            clock.Function(), 100);
        const CLogCapture log;
        {
            // The client holds the first conflict's database while the server starts.
            CChildProcess display({"/usr/bin/sqlite3", m_folders.Roll(kWw1)},
                                  CChildProcess::EStreams::Pipes);
            ASSERT_TRUE(display.Write(testCase.sHold + std::string("\n.print holding\n")));
            // The shell prints this only after it has run the SQL before it, so once the line
            // arrives the lock is held. Starting the server earlier would leave it to chance which
            // of them came first.
            ASSERT_EQ(display.ReadLine(), "holding");
            ASSERT_TRUE(application.InitInstance());
            // When the client has exited its lock is gone, so from here on only the retry's
            // waiting time keeps the schedule from being written.
            EXPECT_EQ(display.Wait().Describe(), "exit code 0");
        }
        EXPECT_TRUE(log.HasLineStartingWith(testCase.sLine));
        EXPECT_EQ(ChangeIds(m_folders.Roll(kWw1), "schedule"), asChangeId);

        // Nothing is delivered: the retry alone writes the schedule, first after two seconds.
        application.OnIdle();
        // The clock has not moved since the failure, so this poll must not retry although the
        // database is free again.
        EXPECT_FALSE(log.HasLineStartingWith("end UpdateSChedule:" + std::string(kWw1)));
        clock.Advance(std::chrono::seconds(2));
        application.OnIdle();
        EXPECT_TRUE(log.HasLineStartingWith("end UpdateSChedule:" + std::string(kWw1)));
        EXPECT_NE(ChangeIds(m_folders.Roll(kWw1), "schedule"), asChangeId);
        EXPECT_TRUE(m_folders.DropFolderNames().empty());
    }
}

} // namespace
