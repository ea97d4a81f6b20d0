/*
 * Checks how the application creates its database object at start-up, replaces it when components
 * are rebuilt, and lets go of it when destroyed. The fixture gives each test a temporary tree and
 * makes its work folder current, because the settings file is named relative to the working
 * directory. The first test compares the opening log lines in order; the second follows ownership
 * through weak pointers, so that the test itself does not keep a database alive.
 */
#include "Database.h"
#include "KorvelWallServerApplication.h"
#include "LogCapture.h"
#include "Settings.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Returns the folder it created so that the fixture can create folders inside its member
// initialisers.
std::filesystem::path CreatedFolder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    return folder;
}

// The application started headless in a working folder of its own, next to a database folder.
class ApplicationDatabaseTest : public testing::Test {
protected:
    // Has to stay the first member: the folders below are built from its path, and the working
    // directory is entered only once m_work exists.
    CTempFolder m_folder;
    const std::filesystem::path m_work = CreatedFolder(m_folder.Path() / "work");
    const std::string m_sDatabaseFolder = CreatedFolder(m_folder.Path() / "database").string();
    const CWorkingDirectory m_workingDirectory{m_work};
};

TEST_F(ApplicationDatabaseTest, StartUpReadsTheDatabaseFolderThenTheShellAndTestsTheMetadata) {
    struct Case {
        const char* sSettings;
        std::string sShell;
        std::string sFolder;
        std::vector<std::string> asSettingsLog;
    };
    const std::string sWork = m_work.string();
    // The first case leaves PathDatabase out and expects the sibling database folder; the second
    // sets both keys to nothing, which brings a failure line for each and the working folder as
    // database folder.
    const Case cases[] = {
        {"[KorvelWallServer]\nPathSqliteCmd=/opt/sqlite/bin/sqlite3\n",
         "/opt/sqlite/bin/sqlite3",
         m_sDatabaseFolder,
         {}},
        {"[KorvelWallServer]\nPathSqliteCmd=\nPathDatabase=\n",
         "",
         sWork,
         {"GetPathDatabase Failed to read settings from file:.//korvelwallserversetup.ini",
          "GetPathSqliteCmd Failed to read settings from file:.//korvelwallserversetup.ini"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sSettings);
        WriteFile("korvelwallserversetup.ini", testCase.sSettings);
        const CLogCapture log;
        CKorvelWallServerApplication application;
        ASSERT_TRUE(application.InitInstance());
        ASSERT_TRUE(application.Database());
        EXPECT_EQ(application.Database()->GetPathSqliteCmd(), testCase.sShell);
        std::vector<std::string> asLog{"Application started"};
        asLog.insert(asLog.end(), testCase.asSettingsLog.begin(), testCase.asSettingsLog.end());
        asLog.push_back("CDatabase full path:" + testCase.sFolder);
        asLog.push_back("Can connected to database: " + testCase.sFolder + "/metadata.sl3");
        // The schedule maker's lines about the empty metadata database follow.
        const auto asLines = log.Lines();
        ASSERT_GE(asLines.size(), asLog.size());
        EXPECT_EQ(std::vector<std::string>(asLines.begin(), asLines.begin() + asLog.size()), asLog);
    }
}

TEST_F(ApplicationDatabaseTest, ASettingsChangeReplacesTheDatabaseObjectAndTeardownReleasesIt) {
    std::weak_ptr<CDatabase> pFirst;
    std::weak_ptr<CDatabase> pSecond;
    {
        CKorvelWallServerApplication application;
        ASSERT_TRUE(application.InitInstance());
        pFirst = application.Database();
        // Relative to the work folder, so ../other becomes the folder other beside it.
        application.Settings()->SetPathDatabase("../other");
        application.CreateComponents();
        pSecond = application.Database();
        // Expired means that rebuilding the components dropped the last owner of the first
        // database.
        EXPECT_TRUE(pFirst.expired());
        ASSERT_FALSE(pSecond.expired());
        EXPECT_EQ(pSecond.lock()->GetDatabaseFilePath("metadata.sl3"),
                  m_folder / "other/metadata.sl3");
    }
    EXPECT_TRUE(pSecond.expired());
}

} // namespace
