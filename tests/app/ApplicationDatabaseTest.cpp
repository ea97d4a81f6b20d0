/*
 * Starts the whole application without a display in a temporary working folder and checks how its
 * settings file decides which database it opens and what it logs. InitInstance or
 * ApplySettingsFile reads the file, while CreateComponents builds the components anew from the
 * settings object already in memory. The tests watch the outcome through captured log lines,
 * through the paths the database object reports, and through weak pointers that show when that
 * object is released. The working folder matters throughout, since the settings file and relative
 * database paths are looked up from it.
 */
#include "LogCapture.h"
#include "TempFolder.h"
#include "app/KorvelWallServerApplication.h"
#include "database/Database.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>

namespace {

// Returns the path it created so that a const member can be initialised and its folder made in one
// expression. A folder that already exists is no error.
std::filesystem::path CreatedFolder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    return folder;
}

// The application started headless in a working folder of its own, next to a database folder.
class ApplicationDatabaseTest : public testing::Test {
protected:
    CTempFolder m_folder;
    const std::filesystem::path m_work = CreatedFolder(m_folder.Path() / "work");
    // Named by no settings: the application finds it by default because it lies beside the working
    // folder and is called \"database\".
    const std::string m_sDatabaseFolder = CreatedFolder(m_folder.Path() / "database").string();
    // Declared last, as it needs m_work to exist, and so destroyed first, before m_folder.
    const CWorkingDirectory m_workingDirectory{m_work};
};

TEST_F(ApplicationDatabaseTest, StartUpNamesTheSettingsFileThenReadsTheFolderAndChecksTheShell) {
    using Line = std::pair<ELogLevel, std::string>;
    const auto eInfo = ELogLevel::Info;
    const auto eWarning = ELogLevel::Warning;
    struct Case {
        std::optional<std::string> settings;
        std::string sShell;
        std::string sFolder;
        std::vector<Line> asSettingsLog; // between "Application started" and the database's lines
        std::vector<Line> asAfter;       // after the database's lines
    };
    const std::string sWork = m_work.string();
    const std::string sFile = sWork + "/korvelwallserversetup.ini";
    // The operator / binds tighter than +, so the folder is joined to the name before the text is
    // put in front. This line directly follows the database's lines when the shell is usable,
    // which proves that no warning about the shell came between.
    const std::string sDropFolder = "CCsvLoader full path:" + m_folder / "csv_drop_folder";
    const std::string sKeys =
        "the keys are PathDatabase, PathCsvDropFolder, PathSqliteCmd, SnapshotsKept, MetricsFile";
    const std::string sShellMissing =
        "` does not exist or is not executable; every import fails until PathSqliteCmd in the "
        "settings file names it";
    // The cases are a shell that is not there, keys present but empty, no file at all, and a file
    // with loose spelling. An empty PathDatabase means the working folder, while a missing one
    // means the default folder. Section and key names match in any case and with blanks around
    // them, but the misspelt PathDatabse is reported and ignored, so the default folder stays. The
    // key in [Other] brings no warning.
    const Case cases[] = {
        {"[KorvelWallServer]\nPathSqliteCmd=/opt/sqlite/bin/sqlite3\n",
         "/opt/sqlite/bin/sqlite3",
         m_sDatabaseFolder,
         {{eInfo, "Settings read from " + sFile}},
         {{eWarning, "the sqlite3 shell `/opt/sqlite/bin/sqlite3" + sShellMissing}}},
        {"[KorvelWallServer]\nPathSqliteCmd=\nPathDatabase=\n",
         "",
         sWork,
         {{eInfo, "Settings read from " + sFile},
          {eWarning,
           "GetPathDatabase Failed to read settings from file:.//korvelwallserversetup.ini"},
          {eWarning,
           "GetPathSqliteCmd Failed to read settings from file:.//korvelwallserversetup.ini"}},
         {{eWarning, "the sqlite3 shell `" + sShellMissing}}},
        {std::nullopt,
         "/usr/bin/sqlite3",
         m_sDatabaseFolder,
         {{eWarning, "No settings file at " + sFile + "; the defaults apply"}},
         {{eInfo, sDropFolder}}},
        {"[korvelwallserver]\nPathDatabse=/elsewhere\n pathsqlitecmd = /usr/bin/sqlite3\n"
         "[Other]\nColour=red\n",
         "/usr/bin/sqlite3",
         m_sDatabaseFolder,
         {{eInfo, "Settings read from " + sFile},
          {eWarning, "Unknown key `PathDatabse` in section [KorvelWallServer] of " + sFile +
                         " is ignored; " + sKeys}},
         {{eInfo, sDropFolder}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.settings.value_or("no settings file"));
        // The cases share one working folder, so the previous case's file has to go or the case
        // without a file would read it. Nothing happens when there is none.
        std::filesystem::remove("korvelwallserversetup.ini");
        if (testCase.settings) {
            WriteFile("korvelwallserversetup.ini", *testCase.settings);
        }
        // A fresh capture opened before the application exists makes \"Application started\" the
        // first line of each case.
        const CLogCapture log;
        CKorvelWallServerApplication application;
        ASSERT_TRUE(application.InitInstance());
        ASSERT_TRUE(application.Database());
        EXPECT_EQ(application.Database()->GetPathSqliteCmd(), testCase.sShell);
        std::vector<Line> asLog{{eInfo, "Application started"}};
        asLog.insert(asLog.end(), testCase.asSettingsLog.begin(), testCase.asSettingsLog.end());
        asLog.emplace_back(eInfo, "CDatabase full path:" + testCase.sFolder);
        asLog.emplace_back(eInfo,
                           "Can connected to database: " + testCase.sFolder + "/metadata.sl3");
        asLog.insert(asLog.end(), testCase.asAfter.begin(), testCase.asAfter.end());
        // The loader's and the schedule maker's lines follow.
        const auto asLines = log.Lines();
        const auto aLevels = log.Levels();
        // Only the first lines are compared, as many as are expected. Fewer captured lines would
        // make the loop below read past the end, hence an assertion that stops the test.
        ASSERT_GE(asLines.size(), asLog.size());
        std::vector<Line> asShown;
        for (std::size_t i = 0; i < asLog.size(); ++i) {
            asShown.emplace_back(aLevels[i], asLines[i]);
        }
        EXPECT_EQ(asShown, asLog);
    }
}

TEST_F(ApplicationDatabaseTest, ABadValueIsWarnedOfOnceEachTimeTheSettingsAreApplied) {
    const std::string sWarning =
        "GetSnapshotsKept: 'many' in .//korvelwallserversetup.ini is not a whole number from 0 to "
        "100; the default 5 is used";
    const CLogCapture log;
    // Counts over the whole log so far, so the totals add up: 1 after start-up, 2 after the
    // settings are applied again.
    const auto warnings = [&log, &sWarning] {
        const auto asLine = log.Lines();
        return std::count(asLine.begin(), asLine.end(), sWarning);
    };
    WriteFile("korvelwallserversetup.ini", "[KorvelWallServer]\nSnapshotsKept=many\n");
    CKorvelWallServerApplication application;
    ASSERT_TRUE(application.InitInstance());
    EXPECT_EQ(warnings(), 1);
    CreatedFolder(m_folder.Path() / "other");
    // A folder with a metadata database, which settings must name to be applied.
    WriteFile((m_folder.Path() / "other/metadata.sl3").string(), "");
    // The bad value stays in the file while the folder changes, so the second warning shows that
    // applying settings reports a lasting fault again. The path ../other is taken from the working
    // folder and ends up beside it.
    WriteFile("korvelwallserversetup.ini",
              "[KorvelWallServer]\nPathDatabase=../other\nSnapshotsKept=many\n");
    application.ApplySettingsFile();
    ASSERT_TRUE(application.Database());
    EXPECT_EQ(application.Database()->GetDatabaseFilePath("metadata.sl3"),
              m_folder / "other/metadata.sl3");
    EXPECT_EQ(warnings(), 2);
}

TEST_F(ApplicationDatabaseTest, APassWhoseEveryAccessFailsForOneCauseSaysWhatToDoOnce) {
    const CLogCapture log;
    WriteFile("korvelwallserversetup.ini", "[KorvelWallServer]\nPathDatabase=../missing\n");
    CKorvelWallServerApplication application;
    // Start-up succeeds even though the database folder is missing; the trouble is only logged.
    ASSERT_TRUE(application.InitInstance());
    const std::string sAdvice = "the database folder `" + m_folder / "missing" +
                                "` does not exist; create it, or correct PathDatabase in the "
                                "settings file";
    const auto asLine = log.Lines();
    const auto aLevel = log.Levels();
    EXPECT_EQ(std::count(asLine.begin(), asLine.end(), sAdvice), 1);
    // Each failed access still has its own line.
    EXPECT_GT(std::count(aLevel.begin(), aLevel.end(), ELogLevel::Error), 2);
}

TEST_F(ApplicationDatabaseTest, ASettingsChangeReplacesTheDatabaseObjectAndTeardownReleasesIt) {
    // Weak pointers do not keep the objects alive, so expired() shows whether the application and
    // its components have let go of them.
    std::weak_ptr<CDatabase> pFirst;
    std::weak_ptr<CDatabase> pSecond;
    {
        CKorvelWallServerApplication application;
        ASSERT_TRUE(application.InitInstance());
        pFirst = application.Database();
        // This changes only the settings object. The database in use stays as it is until
        // CreateComponents builds a new one.
        application.Settings()->SetPathDatabase("../other");
        application.CreateComponents();
        pSecond = application.Database();
        // A component still holding the old database would keep it alive here and go on working
        // with the old folder.
        EXPECT_TRUE(pFirst.expired());
        ASSERT_FALSE(pSecond.expired());
        EXPECT_EQ(pSecond.lock()->GetDatabaseFilePath("metadata.sl3"),
                  m_folder / "other/metadata.sl3");
    }
    EXPECT_TRUE(pSecond.expired());
}

} // namespace
