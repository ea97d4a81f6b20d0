/*
 * Follows an SQL script from text to its run in the sqlite3 shell. WriteTempFile stores it under
 * TMPDIR, SqliteShellArguments builds a command line that ends in a `.read` of that file, and
 * RunProcess runs it. Quoting, writing and deleting are tested alone first; the later tests run
 * the real shell and mostly read the database back through the SQLite library, so the shell isn't
 * judged by its own output. TMPDIR, the working directory and resource limits belong to the whole
 * process, so scoped objects hold each change.
 */
#include "LogCapture.h"
#include "ProcessState.h"
#include "TempFolder.h"
#include "database/SqliteShellArguments.h"
#include "database/TempScriptFile.h"
#include "database/TextReplace.h"
#include "platform/ProcessRunner.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The tests that start the shell need it installed at this path.
constexpr const char* kSqliteShell = "/usr/bin/sqlite3";

// A folder whose path holds a blank, a double quote and a backslash.
fs::path MakeAwkwardFolder(const CTempFolder& folder) {
    const auto path = folder.Path() / "drop \"wall\" \\ folder";
    // A folder that already exists is no error for create_directory, so a test may call this again
    // just to get the path.
    fs::create_directory(path);
    return path;
}

// The values of column a of table t, read through the SQLite library.
std::vector<std::string> ValuesOf(const std::string& sDatabasePath) {
    sqlite3* pRaw = nullptr;
    const int iOpened =
        sqlite3_open_v2(sDatabasePath.c_str(), &pRaw, SQLITE_OPEN_READONLY, nullptr);
    // The handle is owned before the result is checked, because SQLite usually hands one back even
    // when opening fails and it still has to be closed. Opening read-only also means that a
    // missing file is an error and isn't created empty.
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> database(pRaw, &sqlite3_close);
    if (iOpened != SQLITE_OK) {
        // Errors are returned as if they were values, so the caller's comparison fails and prints
        // the reason.
        return {"cannot open " + sDatabasePath};
    }
    std::vector<std::string> values;
    // sqlite3_exec takes a plain function pointer, so the lambda captures nothing and the vector
    // travels through the void pointer.
    auto collect = [](void* pValues, int, char** apColumn, char**) {
        // Column a must not hold NULL: SQLite passes that as a null pointer, from which no string
        // can be built.
        static_cast<std::vector<std::string>*>(pValues)->push_back(apColumn[0]);
        // Any other value would make sqlite3_exec stop after this row.
        return 0;
    };
    if (sqlite3_exec(database.get(), "select a from t order by rowid", collect, &values, nullptr) !=
        SQLITE_OK) {
        return {sqlite3_errmsg(database.get())};
    }
    return values;
}

TEST(ShellScript, ReplaceAllReplacesEveryOccurrenceOnce) {
    struct Case {
        std::string sText, sSearch, sReplacement, sExpected;
    };
    // Replacing a with aa in aaa gives six letters, so the search goes on behind the inserted
    // text; looking at it again would never end. An empty search text matches everywhere and is
    // therefore taken to mean no change.
    const Case cases[] = {
        {"a\\b\\c", "\\", "/", "a/b/c"},     {"\\\\", "\\", "/", "//"},
        {"no match", "\\", "/", "no match"}, {"", "\\", "/", ""},
        {"a\\b", "\\", "\\\\", "a\\\\b"},    {"aaa", "a", "aa", "aaaaaa"},
        {"abcabc", "bc", "", "aa"},          {"unchanged", "", "x", "unchanged"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sText + " / " + testCase.sSearch);
        std::string sText = testCase.sText;
        ReplaceAll(sText, testCase.sSearch, testCase.sReplacement);
        EXPECT_EQ(sText, testCase.sExpected);
    }
}

TEST(ShellScript, PathsAreQuotedForTheShellsOwnParser) {
    struct Case {
        std::string sPath, sFilePath, sDotCommandPath;
    };
    // A path on the command line only gets `./` in front when it is relative, which keeps the
    // shell from taking `-roll.sl3` for an option, `file:` for a URI or `|` for a command to run.
    // A path inside a dot-command is also put in double quotes, with backslashes and double quotes
    // escaped and control characters written as escapes, such as \001 in octal.
    const Case cases[] = {
        {"/tmp/korvel_wall_sever_a1B2c3.tmp", "/tmp/korvel_wall_sever_a1B2c3.tmp",
         "\"/tmp/korvel_wall_sever_a1B2c3.tmp\""},
        {"/tmp/with blank/s.tmp", "/tmp/with blank/s.tmp", "\"/tmp/with blank/s.tmp\""},
        {"/tmp/a \"b\"/s.tmp", "/tmp/a \"b\"/s.tmp", "\"/tmp/a \\\"b\\\"/s.tmp\""},
        {"/tmp/back\\slash", "/tmp/back\\slash", "\"/tmp/back\\\\slash\""},
        {"/tmp/'single'", "/tmp/'single'", "\"/tmp/'single'\""},
        {"roll.sl3", "./roll.sl3", "\"./roll.sl3\""},
        {"-roll.sl3", "./-roll.sl3", "\"./-roll.sl3\""},
        {"file:roll.sl3", "./file:roll.sl3", "\"./file:roll.sl3\""},
        {"|rm x", "./|rm x", "\"./|rm x\""},
        // A line break would end the dot-command; the shell reads the escapes back.
        {"/drop/roll\nnew.csv", "/drop/roll\nnew.csv", "\"/drop/roll\\nnew.csv\""},
        {"/drop/a\tb\rc\001d\177", "/drop/a\tb\rc\001d\177", "\"/drop/a\\tb\\rc\\001d\\177\""},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sPath);
        EXPECT_EQ(ShellFilePath(testCase.sPath), testCase.sFilePath);
        EXPECT_EQ(DotCommandPath(testCase.sPath), testCase.sDotCommandPath);
    }
    // With /dev/null as its start file the shell skips the user's own settings, which could change
    // how a script runs. The script's path is quoted because it sits inside one argument that the
    // shell splits again at blanks.
    EXPECT_EQ(SqliteShellArguments("/usr/bin/sqlite3", "/db/roll.sl3", "/tmp/a b/s.tmp"),
              (std::vector<std::string>{"/usr/bin/sqlite3", "-init", "/dev/null", "/db/roll.sl3",
                                        ".read \"/tmp/a b/s.tmp\""}));
}

TEST(ShellScript, WriteTempFileWritesTheScriptSilently) {
    const CTempFolder folder;
    const CEnvironmentVariable tmpdir("TMPDIR", MakeAwkwardFolder(folder).string());
    const CLogCapture log;
    const std::string sScript = "drop table if exists csvroll;\n.mode csv\n.separator |\n";
    std::string sPath;
    ASSERT_TRUE(WriteTempFile(sPath, sScript));
    EXPECT_EQ(ReadFile(sPath), sScript);
    EXPECT_EQ(fs::path(sPath).parent_path(), MakeAwkwardFolder(folder));
    EXPECT_EQ(fs::path(sPath).extension(), ".tmp");
    // Success logs nothing, while a failure logs two lines, as the next test expects.
    EXPECT_TRUE(log.Lines().empty());
}

TEST(ShellScript, WriteTempFileNamesTheStepThatFailed) {
    const CTempFolder folder;
    fs::create_directory(folder.Path() / "tmp");
    struct Case {
        const char* sCondition;
        std::string sTmpdir;
        int iResource;
        rlim_t iLimit;
        const char* sLogLine;
        const char* sReason;
    };
    // By default SIGXFSZ ends the process, which would take the whole test program down at the
    // file size limit.
    const CSignalState signalState(SIGXFSZ);
    ::signal(SIGXFSZ, SIG_IGN); // a write past the size limit then fails with EFBIG
    // A descriptor limit is one above the highest number allowed: if 5 is the lowest free one, a
    // limit of 5 permits 0 to 4, which are all taken. In the last row 5000 bytes meet a limit of
    // 1000, so the file is created and the write fails partway.
    const Case cases[] = {
        {"no temporary folder", folder / "missing", RLIMIT_FSIZE, RLIM_INFINITY,
         "get temp file path failed:", "No such file or directory"},
        {"no descriptor left", folder / "tmp", RLIMIT_NOFILE,
         static_cast<rlim_t>(LowestFreeDescriptor()), "get temp file name failed:",
         "Too many open files: the server has as many files open as its descriptor limit allows"},
        {"file size limit", folder / "tmp", RLIMIT_FSIZE, 1000,
         "write temp file failed:", "File too large"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        const CLogCapture log; // before TMPDIR changes: it keeps its lines in a temporary file
        const CEnvironmentVariable tmpdir("TMPDIR", testCase.sTmpdir);
        std::string sPath = "unchanged";
        // Starts as the opposite of what is expected, so that only the call can make the check
        // pass.
        bool bWritten = true;
        {
            // The limit covers the write alone, because reading the log and listing the folder
            // afterwards need descriptors themselves.
            const CResourceLimit limit(testCase.iResource, testCase.iLimit);
            bWritten = WriteTempFile(sPath, std::string(5000, 'x'));
        }
        EXPECT_FALSE(bWritten);
        EXPECT_EQ(sPath, "unchanged");
        const auto asLine = log.Lines();
        ASSERT_EQ(asLine.size(), 2U);
        EXPECT_EQ(asLine[0], testCase.sLogLine);
        EXPECT_NE(asLine[1].find(testCase.sReason), std::string::npos) << asLine[1];
        // In the size limit case the file already exists when the write fails, so an empty folder
        // shows that it was removed again.
        EXPECT_TRUE(fs::is_empty(folder.Path() / "tmp"));
    }
}

TEST(ShellScript, DeleteTempFileLogsTheOutcome) {
    const CTempFolder folder;
    WriteFile(folder / "script.tmp", "x");
    fs::create_directory(folder / "sub.tmp");
    // The order matters: the first case deletes the file that the second then fails to find. The
    // folder is empty, so a general remove call would succeed on it; it must be refused and kept.
    const std::pair<std::string, std::string> cases[] = {
        {folder / "script.tmp", "file Deleted:" + folder / "script.tmp"},
        {folder / "script.tmp", "Could not delete file:" + folder / "script.tmp"},
        {folder / "sub.tmp", "Could not delete file:" + folder / "sub.tmp"},
    };
    for (const auto& [sPath, sLogLine] : cases) {
        SCOPED_TRACE(sPath);
        const CLogCapture log;
        DeleteTempFile(sPath);
        EXPECT_EQ(log.Lines(), std::vector<std::string>{sLogLine});
    }
    EXPECT_FALSE(fs::exists(folder / "script.tmp"));
    EXPECT_TRUE(fs::is_directory(folder / "sub.tmp"));
}

TEST(ShellScript, TheShellRunsATempScriptAgainstADatabaseInAwkwardFolders) {
    const CTempFolder folder;
    const auto awkward = MakeAwkwardFolder(folder);
    const CEnvironmentVariable tmpdir("TMPDIR", awkward.string());
    const std::string sDatabase = (awkward / "roll \"1\".sl3").string();
    std::string sScript;
    ASSERT_TRUE(WriteTempFile(sScript, ".bail on\ncreate table t(a);\n"
                                       "insert into t values('first');\n"
                                       "insert into t values('second');\n"));
    const auto result = RunProcess(SqliteShellArguments(kSqliteShell, sDatabase, sScript));
    EXPECT_EQ(result.Describe(), "exit code 0");
    EXPECT_EQ(result.errorOutput.Text(), "");
    // The values come in rowid order, which here is the order of insertion.
    EXPECT_EQ(ValuesOf(sDatabase), (std::vector<std::string>{"first", "second"}));
}

TEST(ShellScript, RelativePathsStayPlainFileNames) {
    const CTempFolder folder;
    const CWorkingDirectory workingDirectory(folder.Path());
    struct Case {
        const char* sDatabase;
        const char* sScript;
    };
    // Each row has a name the shell could read as something else: an option, a URI for a database
    // in memory, or a command behind a pipe sign.
    const Case cases[] = {
        {"-roll.sl3", "script.tmp"},
        {"file:roll.sl3?mode=memory", "|touch pwned;.tmp"},
        {"roll.sl3", "-script \"2\".tmp"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sDatabase);
        WriteFile(folder / testCase.sScript, "create table t(a);\ninsert into t values('x');\n");
        const auto result =
            RunProcess(SqliteShellArguments(kSqliteShell, testCase.sDatabase, testCase.sScript));
        EXPECT_EQ(result.Describe(), "exit code 0");
        EXPECT_EQ(result.errorOutput.Text(), "");
        // Reading by full path shows that the data went into a file with exactly this name; a
        // database in memory would have left none.
        EXPECT_EQ(ValuesOf(folder / testCase.sDatabase), std::vector<std::string>{"x"});
    }
    // Had the script's name been run as a command, touch would have made this file in the working
    // directory.
    EXPECT_FALSE(fs::exists(folder / "pwned"));
}

TEST(ShellScript, AFailingScriptStopsAndTellsWhy) {
    const CTempFolder folder;
    const CEnvironmentVariable tmpdir("TMPDIR", folder.Path().string());
    const std::string sDatabase = folder / "roll.sl3";
    std::string sScript;
    ASSERT_TRUE(WriteTempFile(sScript, ".bail on\ncreate table t(a);\n"
                                       "insert into t values('before');\n"
                                       "insert into missing values(1);\n"
                                       "insert into t values('after');\n"));
    const auto result = RunProcess(SqliteShellArguments(kSqliteShell, sDatabase, sScript));
    EXPECT_FALSE(result.Succeeded());
    EXPECT_EQ(result.Describe(), "exit code 1");
    EXPECT_NE(result.errorOutput.Text().find("no such table: missing"), std::string::npos)
        << result.errorOutput.Text();
    // With `.bail on` the shell stops at the first error. The row before it was committed on its
    // own and stays; the one after it is never inserted.
    EXPECT_EQ(ValuesOf(sDatabase), std::vector<std::string>{"before"});
}

TEST(ShellScript, AMissingScriptIsReportedByTheShell) {
    const CTempFolder folder;
    const auto awkward = MakeAwkwardFolder(folder);
    const auto result = RunProcess(SqliteShellArguments(
        kSqliteShell, (awkward / "roll.sl3").string(), (awkward / "gone.tmp").string()));
    EXPECT_EQ(result.Describe(), "exit code 1");
    // The message shows the path without escapes, so the shell has undone the quoting and looked
    // for the real name.
    EXPECT_NE(
        result.errorOutput.Text().find("cannot open \"" + (awkward / "gone.tmp").string() + "\""),
        std::string::npos)
        << result.errorOutput.Text();
}

} // namespace
