/*
 * Builds CDatabase objects over real folders and SQLite files and checks what they log and which
 * paths they hand out. The constructor resolves the configured folder, logs the result, then tries
 * metadata.sl3 in that folder and logs how that went, so a CLogCapture has to exist before the
 * object it listens to. Paths asked for afterwards start with the folder settled at construction.
 * The last test stands apart: it feeds error texts from the SQLite library, from the sqlite3 shell
 * and from fixed strings to MissingColumnIn.
 */
#include "database/Database.h"
#include "LogCapture.h"
#include "SqlFixture.h"
#include "TempFolder.h"
#include "database/DatabaseAdvice.h"
#include "platform/ProcessRunner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace {

// The part after the colon is SQLite's own message for a failed open and the part before it comes
// from the layer above, so a change of wording in either breaks the tests that use this.
constexpr const char* kCannotOpen =
    "Unable to open the database file: unable to open database file";

class DatabaseTest : public testing::Test {
protected:
    // The test framework makes a new fixture object for each test, so no test sees files left by
    // another.
    CTempFolder m_folder;
};

// Resolution works on the text alone. Following the link would take `link/../database` to the
// folder beside `work`, because the link leads to `elsewhere` there; the expected `work/database`
// shows that `..` merely cancels the name before it.
TEST_F(DatabaseTest, TheFolderIsResolvedAgainstTheWorkingDirectoryWithoutFollowingLinks) {
    const std::filesystem::path work = m_folder.Path() / "work";
    std::filesystem::create_directories(work);
    std::filesystem::create_directory(m_folder.Path() / "elsewhere");
    // A relative link target counts from the folder that holds the link, so this one leads out of
    // `work` to its sibling `elsewhere`.
    std::filesystem::create_directory_symlink("../elsewhere", work / "link");
    const CWorkingDirectory workingDirectory(work);
    struct Case {
        std::string sConfigured;
        std::filesystem::path resolved;
    };
    // In `./a/./b/../c/` the dots vanish, `..` cancels `b` and the last slash goes, which leaves
    // `a/c`. A backslash is an ordinary character in a file name here and `~` means something only
    // to a command shell, so both stay. The last row is absolute and ignores the working
    // directory.
    const Case cases[] = {
        {"../database", m_folder.Path() / "database"},
        {"database", work / "database"},
        {"./a/./b/../c/", work / "a/c"},
        {"", work},
        {".", work},
        {"..\\database", work / "..\\database"},
        {"~", work / "~"},
        {"link/../database", work / "database"},
        {"link", work / "link"},
        {m_folder.Path().string() + "//data//./db/", m_folder.Path() / "data/db"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sConfigured);
        const CLogCapture log;
        const CDatabase database("/usr/bin/sqlite3", testCase.sConfigured);
        const std::string sResolved = testCase.resolved.string();
        // The test has to end here if nothing was logged, since front() on an empty vector is
        // undefined.
        ASSERT_FALSE(log.Lines().empty());
        // Only the first line is compared, because the folder exists in some cases and not in
        // others and the connection test then logs different lines.
        EXPECT_EQ(log.Lines().front(), "CDatabase full path:" + sResolved);
        EXPECT_EQ(database.GetDatabaseFilePath("roll.sl3"), sResolved + "/roll.sl3");
    }
}

TEST_F(DatabaseTest, AFolderThatCannotBeResolvedIsKeptAsConfigured) {
    const std::filesystem::path gone = m_folder.Path() / "gone";
    std::filesystem::create_directory(gone);
    const CWorkingDirectory workingDirectory(gone);
    // A process may keep a removed folder as its working directory, but asking the system for its
    // path then fails. That leaves nothing to resolve the relative `database` against.
    std::filesystem::remove(gone);
    const CLogCapture log;
    const CDatabase database("/usr/bin/sqlite3", "database");
    // The failed resolution doesn't stop the constructor: the connection test still runs, and its
    // error and advice follow in this order, with the folder named as it was configured.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "CDatabase full path failed: database",
                               std::string("exception CanConnected database: ") + kCannotOpen,
                               "the database folder `database` does not exist; create it, or "
                               "correct PathDatabase in the settings file"}));
    EXPECT_EQ(database.GetDatabaseFilePath("roll.sl3"), "database/roll.sl3");
}

TEST_F(DatabaseTest, DatabasePathsAreTheFolderASlashAndTheNameAsItStands) {
    // The folder `data` is never created, so the connection test fails here; building paths must
    // not depend on it.
    const CDatabase database("/usr/bin/sqlite3", m_folder / "data");
    const std::string sFolder = m_folder / "data";
    struct Case {
        const char* sName;
        std::string sPath;
    };
    // Names are appended without any tidying: `..` isn't cancelled, a backslash isn't turned
    // round, and an empty name leaves the folder with its slash.
    const Case cases[] = {
        {"roll.sl3", sFolder + "/roll.sl3"},
        {"sub\\roll.sl3", sFolder + "/sub\\roll.sl3"},
        {"sub/roll.sl3", sFolder + "/sub/roll.sl3"},
        {"../roll.sl3", sFolder + "/../roll.sl3"},
        {"", sFolder + "/"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        EXPECT_EQ(database.GetDatabaseFilePath(testCase.sName), testCase.sPath);
    }
}

TEST_F(DatabaseTest, TheShellPathIsKeptAsTheSettingsGiveIt) {
    for (const char* sShell :
         {"/usr/bin/sqlite3", "sqlite3", "../bin/sqlite3", "C:\\sqlite3.exe"}) {
        SCOPED_TRACE(sShell);
        // Unlike the folder, the shell path isn't made absolute, and a program that doesn't exist
        // is no obstacle to construction.
        EXPECT_EQ(CDatabase(sShell, m_folder / "database").GetPathSqliteCmd(), sShell);
    }
}

TEST_F(DatabaseTest, TheConnectionTestLogsWhatItFoundAndLeavesAUserVersionOfOne) {
    // What stands at metadata.sl3 before the CDatabase is built.
    enum class Metadata { Absent, Database, NotADatabase };
    struct Case {
        const char* sCase;
        bool bFolderExists;
        Metadata metadata;
        std::string sSecondLine; // the first is the folder's full path
        // What to do about a failure, after the folder's path: empty for none.
        std::string sAdvice = {};
    };
    const std::string sConnected = "Can connected to database: ";
    const Case cases[] = {
        {"an existing folder without the file", true, Metadata::Absent, sConnected},
        {"a folder that does not exist", false, Metadata::Absent,
         std::string("exception CanConnected database: ") + kCannotOpen,
         "the database folder `*` does not exist; create it, or correct PathDatabase in the "
         "settings file"},
        {"an existing database", true, Metadata::Database, sConnected},
        {"a file that is no database", true, Metadata::NotADatabase,
         "exception CanConnected database: File opened that is not a database file: file is not "
         "a database",
         "`*/metadata.sl3` is not an SQLite database; put the database back, or create it from "
         "`schema/metadata.sql`"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCase);
        // Each case needs a folder of its own, because a successful connection test leaves a
        // metadata.sl3 behind that would change the next case.
        const CTempFolder folder;
        const std::string sFolder = folder / "database";
        const std::string sMetadata = sFolder + "/metadata.sl3";
        if (testCase.bFolderExists) {
            std::filesystem::create_directory(sFolder);
        }
        if (testCase.metadata == Metadata::Database) {
            // The version starts at 7 so that the 1 read at the end can only come from the
            // connection test having written it.
            RunSql(sMetadata, "create table conflict (id); pragma user_version = 7;");
        } else if (testCase.metadata == Metadata::NotADatabase) {
            // Plain text lacks the header SQLite expects at the start of a file, so the file opens
            // but is refused once it is read.
            WriteFile(sMetadata, "id|name\n1|First World War\n");
        }
        const CLogCapture log;
        const CDatabase database("/usr/bin/sqlite3", sFolder);
        // Success is told from the expected text itself. Such rows end in a colon and a blank, and
        // the file's path is added here because the temporary folder isn't known when the table is
        // written.
        const bool bConnected = testCase.sSecondLine == sConnected;
        std::vector<std::string> asExpected{"CDatabase full path:" + sFolder,
                                            testCase.sSecondLine + (bConnected ? sMetadata : "")};
        if (!testCase.sAdvice.empty()) {
            std::string sAdvice = testCase.sAdvice;
            // Only the first `*` is replaced, so advice must hold exactly one; without any, find
            // returns npos and replace throws.
            asExpected.push_back(sAdvice.replace(sAdvice.find('*'), 1, sFolder));
        }
        EXPECT_EQ(log.Lines(), asExpected);
        // Opening creates a missing file but not a missing folder, so the file exists afterwards
        // exactly when the folder did before.
        EXPECT_EQ(std::filesystem::exists(sMetadata), testCase.bFolderExists);
        if (bConnected) {
            EXPECT_EQ(SelectTexts(sMetadata, "pragma user_version"), std::vector<std::string>{"1"});
        }
    }
}

TEST_F(DatabaseTest, AMetadataDatabaseLockedLongerThanTheBusyTimeoutFailsTheConnectionTest) {
    const std::string sFolder = m_folder / "database";
    std::filesystem::create_directory(sFolder);
    sqlite::connection holder(sFolder + "/metadata.sl3");
    // The table is made before the transaction begins. In SQLite's default journal mode an
    // exclusive transaction keeps other connections from reading as well, so the constructor below
    // waits until its busy timeout runs out.
    holder.exec("create table conflict (id); BEGIN EXCLUSIVE;");
    const CLogCapture log;
    const CDatabase database("/usr/bin/sqlite3", sFolder);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"CDatabase full path:" + sFolder,
                                                     "exception CanConnected database: The "
                                                     "database file is locked: database is "
                                                     "locked"}));
    holder.exec("COMMIT;");
    // The same object connects once the lock is gone, so the failure in the constructor isn't
    // remembered.
    EXPECT_TRUE(database.CheckConnections());
}

TEST_F(DatabaseTest, TheMissingColumnIsTheNameAfterSQLitesWordsAndNothingElse) {
    const std::string sDatabase = m_folder / "roll.sl3";
    RunSql(sDatabase, "create table nominalroll (id, last_name);");
    const std::string sSelect = "select last_nam from nominalroll";
    // The shell goes on with the statement it failed on.
    CChildProcess shell({"/usr/bin/sqlite3", "-batch", "-init", "/dev/null", sDatabase},
                        CChildProcess::EStreams::Pipes);
    shell.Write(sSelect + ";\n");
    // The shell runs until its input ends, so without this Wait would not return.
    shell.CloseInput();
    const std::string sShellSays = shell.Wait().errorOutput.Text();
    struct Case {
        const char* sCondition;
        std::string sMessage;
        std::optional<std::string> column;
    };
    // The first two messages come from the installed SQLite, so a change in its wording shows up
    // here. In the third the name ends at the blank, which gives `First` and not the SQL behind
    // it. A qualified name keeps its table part, and a message that names no column gives nullopt.
    const Case cases[] = {
        {"the library's message", ErrorText([&] { sqlite::connection(sDatabase).exec(sSelect); }),
         "last_nam"},
        {"the shell's error output", sShellSays, "last_nam"},
        {"the shell's error output on one log line",
         "sqlite shell exited with status 1: Parse error near line 11: no such column: First   "
         "insert into nominalroll (id) select First from temp.csvnominalroll",
         "First"},
        {"a qualified column", "no such column: n.last_nam", "n.last_nam"},
        {"a missing table", "no such table: main.nominalroll", std::nullopt},
        {"no message", "", std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        SCOPED_TRACE(testCase.sMessage);
        EXPECT_EQ(MissingColumnIn(testCase.sMessage), testCase.column);
    }
}

} // namespace
