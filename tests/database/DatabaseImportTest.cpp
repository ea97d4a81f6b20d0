#include "IntakeFolders.h"
#include "LogCapture.h"
#include "ProcessState.h"
#include "SqlFixture.h"
#include "TempFolder.h"
#include "database/Database.h"
#include "platform/ProcessRunner.h"
#include "sqlite/connection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace {

namespace fs = std::filesystem;

constexpr const char* kShell = "/usr/bin/sqlite3";
constexpr const char* kRoll = "korvel_ww1.sl3";
constexpr const char* kCsvColNames = "ID,Service,Last,First";
constexpr const char* kDestinationColNames = "id,service_id,last_name,first_name";
constexpr const char* kCsv = "ID|Service|Last|First|Unit\n"
                             "1|S1|Smith|John|2nd\n"
                             "2|S2|\"Brown, Jr\"|Ann|3rd\n";
constexpr const char* kSelectRoll =
    "select id || '|' || service_id || '|' || last_name || '|' || first_name "
    "from nominalroll order by rowid";
const std::vector<std::string> kImportedRows = {"1|S1|Smith|John", "2|S2|Brown, Jr|Ann"};
const std::vector<std::string> kOldRows = {"7|S7|Old|Row"};
const std::vector<std::string> kOldStaging = {"left from before"};
// How long a lock holds up the test before the import gives up.
constexpr int kShortBusyTimeout = 100;

// The script's path, as the command line logged before the shell started shows it.
std::string ScriptPathOf(const std::string& sCommandLine) {
    const auto iRead = sCommandLine.find("\".read ");
    if (iRead == std::string::npos || !sCommandLine.ends_with('"')) {
        return "no script in: " + sCommandLine;
    }
    const auto iPath = iRead + 7;
    return sCommandLine.substr(iPath, sCommandLine.size() - 1 - iPath);
}

// A roll database whose nominal roll and staging table hold rows from an earlier import.
class DatabaseImportTest : public testing::Test {
protected:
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
    std::vector<std::string> Staging() const {
        return SelectTexts(m_folders.Roll(kRoll), "select ID from csvnominalroll order by rowid");
    }
    std::string CommandLinePrefix(const std::string& sShell) const {
        return sShell + " \"" + m_folders.Roll(kRoll) + "\" \".read " + m_folders.ScriptFolder() +
               "/korvel_wall_sever_";
    }

    CIntakeFolders m_folders;
};

TEST_F(DatabaseImportTest, AnImportReplacesTheTableWhereverTheFileLies) {
    const CDatabase database(kShell, m_folders.DatabaseFolder());
    const CWorkingDirectory workingDirectory(m_folders.DropFolder());
    fs::create_directory(m_folders.Drop("a \"b\" \\ c"));
    const std::string cases[] = {
        m_folders.Drop("nominalroll.csv"),
        m_folders.Drop("a \"b\" \\ c/roll 'one'.csv"),
        "|touch pwned.csv",
        "-roll.csv",
        "file:roll.csv?mode=memory",
    };
    for (const auto& sCsvFilePath : cases) {
        SCOPED_TRACE(sCsvFilePath);
        WriteFile(sCsvFilePath, kCsv);
        RunSql(m_folders.Roll(kRoll), "delete from nominalroll;");
        const CLogCapture log;
        EXPECT_TRUE(database.ImportCsvFile(sCsvFilePath, kRoll, "nominalroll", kCsvColNames,
                                           kDestinationColNames));
        const auto asLine = log.Lines();
        ASSERT_EQ(asLine.size(), 3U);
        EXPECT_TRUE(asLine[0].starts_with(CommandLinePrefix(kShell))) << asLine[0];
        EXPECT_EQ(asLine[1], "file Deleted:" + ScriptPathOf(asLine[0]));
        EXPECT_TRUE(LinesMatch({asLine[2]}, {"imported 2 rows from " + sCsvFilePath +
                                             " into nominalroll of korvel_ww1.sl3 in *"}));
        EXPECT_EQ(Roll(), kImportedRows);
        // The rows were staged outside the roll database; an older staging table went.
        EXPECT_EQ(SelectTexts(m_folders.Roll(kRoll),
                              "select name from sqlite_schema where name like 'csv%'"),
                  std::vector<std::string>{});
        EXPECT_EQ(ReadFile(sCsvFilePath), kCsv);
        EXPECT_TRUE(m_folders.ScriptsLeft().empty());
    }
    EXPECT_FALSE(fs::exists(m_folders.Drop("pwned")));
}

TEST_F(DatabaseImportTest, AnImportWaitsForAnotherProgramsWriteLock) {
    // Without a staging table to drop, the import's first write comes after a read.
    RunSql(m_folders.Roll(kRoll), "drop table csvnominalroll;");
    // Another program holds the write lock until the import's shell is waiting for it.
    const std::string sRelease = m_folders / "release";
    CChildProcess holder({"/bin/sh", "-c",
                          "mkfifo \"$0\"; { echo 'BEGIN IMMEDIATE;'; echo '.print locked'; "
                          "cat \"$0\"; } | /usr/bin/sqlite3 \"$1\"",
                          sRelease, m_folders.Roll(kRoll)},
                         CChildProcess::EStreams::Pipes);
    ASSERT_EQ(holder.ReadLine(), "locked");
    // Lets go once the shell sleeps in its busy handler, or has given up.
    const std::string sShell = m_folders.Executable(
        "sqlite3-then-release", "exec 3<&0\n"
                                "/usr/bin/sqlite3 \"$@\" <&3 & shell=$!\n"
                                "until grep -qE '^(35|230) ' /proc/$shell/syscall 2>/dev/null || ! "
                                "kill -0 $shell 2>/dev/null\n"
                                "do :; done\n"
                                "echo 'COMMIT;' > '" +
                                    sRelease +
                                    "'\n"
                                    "wait $shell\n");
    const CDatabase database(sShell, m_folders.DatabaseFolder(), 60000);
    WriteFile(m_folders.Drop("nominalroll.csv"), kCsv);
    EXPECT_TRUE(database.ImportCsvFile(m_folders.Drop("nominalroll.csv"), kRoll, "nominalroll",
                                       kCsvColNames, kDestinationColNames));
    EXPECT_EQ(Roll(), kImportedRows);
    EXPECT_EQ(holder.Wait().Describe(), "exit code 0");
}

TEST_F(DatabaseImportTest, AFailedImportChangesNothingAndSaysWhy) {
    const std::string sMissingFolder = m_folders / "missing";
    struct Case {
        const char* sCondition;
        std::string sCsvFilePath;
        std::optional<std::string> sContent; // none: no file
        std::string sShell = kShell;
        std::optional<std::string> sTmpdir; // none: the script folder
        bool bLocked = false;
        std::vector<std::string> asLine; // as LinesMatch reads them
    };
    const std::string sScript = "file Deleted:" + m_folders.ScriptFolder() + "/korvel_wall_sever_*";
    auto failed = [](const std::string& sPath) {
        return "unable to import csv file: " + sPath + " database: korvel_ww1.sl3";
    };
    const std::string sNoFirst = m_folders.Drop("no first.csv");
    const std::string sGone = m_folders.Drop("gone.csv");
    const std::string sEmpty = m_folders.Drop("empty.csv");
    const std::string sRoll = m_folders.Drop("nominalroll.csv");
    const Case cases[] = {
        {"a column the file lacks",
         sNoFirst,
         "ID|Service|Last\n1|S1|Smith\n",
         kShell,
         {},
         false,
         {CommandLinePrefix(kShell) + "*",
          "sqlite shell exit code 1: Parse error near line 11: no such column: First*", sScript,
          failed(sNoFirst),
          "the header of " + sNoFirst +
              " lacks the mapped column First; the file's columns are: ID, Service, Last"}},
        {"a file that does not exist",
         sGone,
         {},
         kShell,
         {},
         false,
         {CommandLinePrefix(kShell) + "*",
          "sqlite shell exit code 1: Error: cannot open \"" + sGone + "\"", sScript,
          failed(sGone)}},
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
         {CommandLinePrefix(kShell) + "*",
          "sqlite shell exit code 1: Runtime error near line 3: database is locked*", sScript,
          failed(sRoll)}},
        {"a shell that cannot be started",
         sRoll,
         kCsv,
         m_folders / "no-sqlite3",
         {},
         false,
         {CommandLinePrefix(m_folders / "no-sqlite3") + "*", "No such file or directory", sScript,
          failed(sRoll)}},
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
        const CDatabase database(testCase.sShell, m_folders.DatabaseFolder(), kShortBusyTimeout);
        std::vector<std::string> asLine;
        bool bImported = true;
        {
            const CLogCapture log;
            const CEnvironmentVariable tmpdir("TMPDIR",
                                              testCase.sTmpdir.value_or(m_folders.ScriptFolder()));
            std::optional<sqlite::connection> lock;
            if (testCase.bLocked) {
                lock.emplace(m_folders.Roll(kRoll));
                lock->exec("BEGIN EXCLUSIVE");
            }
            bImported = static_cast<bool>(database.ImportCsvFile(
                testCase.sCsvFilePath, kRoll, "nominalroll", kCsvColNames, kDestinationColNames));
            asLine = log.Lines();
        }
        EXPECT_FALSE(bImported);
        EXPECT_TRUE(LinesMatch(asLine, testCase.asLine));
        EXPECT_EQ(Roll(), kOldRows);
        EXPECT_EQ(Staging(), kOldStaging);
        EXPECT_TRUE(m_folders.ScriptsLeft().empty());
    }
}

} // namespace
