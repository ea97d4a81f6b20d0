/*
 * Runs the server binary with --try on a candidate roll file and checks the exit code, the text or
 * JSON it prints, and that nothing on disk has changed. The fixture builds a small roll database,
 * a mapping for roll.csv, a drop folder and a settings file, and each run reaches these through
 * --config. Every test takes folder snapshots before the run and compares them with snapshots
 * taken after it. The later tests remove the roll, lock it from a second sqlite3 process, or stop
 * the try by signal while its shell is still running.
 */
#include "FileChange.h"
#include "FolderSnapshot.h"
#include "IntakeFolders.h"
#include "ProcessRun.h"
#include "SqlFixture.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// Ends in a newline, so it serves both as the first line of a longer file and, alone, as a
// complete file with no rows.
constexpr const char* kHeader = "id|service_id|last_name|first_name|second_name|third_name\n";
constexpr const char* kColumns = "id,service_id,last_name,first_name,second_name,third_name";

// A roll of four with two poppies on its wall (Baker and Dunn), imported from roll.csv; the file
// to try lies outside the drop folder, which holds a file of its own that must stay as it is.
class TryCommandTest : public testing::Test {
protected:
    // googletest builds a new fixture for each TEST_F, so no test sees another's changes; the
    // cases looped over inside one test do share this database and these folders.
    TryCommandTest() {
        m_folders.MakeRollDatabase("ww1.sl3");
        m_folders.Map("roll.csv", "ww1.sl3", "nominalroll", kColumns, kColumns);
        // Ids 2 and 4 carry a number and a date on the wall, ids 1 and 3 have 0 and null. That is
        // why a file without Baker and Dunn counts two dropped poppies.
        RunSql(m_folders.Roll("ww1.sl3"),
               "insert into nominalroll values (1, 'S1', 'Abbott', 'John', '', ''), "
               "(2, 'S2', 'Baker', 'Mary', 'Ann', ''), (3, 'S3', 'Carter', 'Tom', '', ''), "
               "(4, 'S4', 'Dunn', 'Alan', '', '');"
               "insert into wall values (1, 1, 0, null), (2, 2, 7, '2026-11-11'), "
               "(3, 3, 0, null), (4, 4, 9, '2026-11-11');");
        WriteOldFile(m_folders.Drop("roll.csv"), std::string(kHeader) + "1|S1|Abbott|John||\n");
        std::filesystem::create_directory(m_folders / "elsewhere");
        WriteFile(SettingsFile(), "[KorvelWallServer]\nPathDatabase=" + m_folders.DatabaseFolder() +
                                      "\nPathCsvDropFolder=" + m_folders.DropFolder() +
                                      "\nPathSqliteCmd=/usr/bin/sqlite3\n");
    }

    std::string SettingsFile() const { return m_folders / "korvelwall.ini"; }
    // The folder must lie outside the three that Untouchable() covers: Try() writes here after the
    // first snapshot is taken, and that write would otherwise count as a change.
    std::string Elsewhere(const std::string& sName) const {
        return m_folders / ("elsewhere/" + sName);
    }

    CProcessRun Run(const QStringList& arguments) const {
        return RunToEnd(KORVELWALL_SERVER_BINARY,
                        arguments +
                            QStringList{"--config", QString::fromStdString(SettingsFile())});
    }

    // Writes the file outside the drop folder and tries it.
    CProcessRun Try(const std::string& sName, const std::string& sContent,
                    bool bJson = false) const {
        // Calls with the same name use the same path, so a later try replaces the content of an
        // earlier one.
        WriteFile(Elsewhere(sName), sContent);
        QStringList arguments{"--try", QString::fromStdString(Elsewhere(sName))};
        if (bJson) {
            arguments << "--json";
        }
        return Run(arguments);
    }

    // Everything the try must leave as it was: the databases, the drop folder, and the temporary
    // folder (TMPDIR), which must hold nothing of the try afterwards.
    std::vector<CFolderSnapshot> Untouchable() const {
        // The order is fixed because the vectors are compared element by element.
        return {SnapshotOf(m_folders.DatabaseFolder()), SnapshotOf(m_folders.DropFolder()),
                SnapshotOf(m_folders.ScriptFolder())};
    }

    CIntakeFolders m_folders;
};

// All cases run against the one roll of four. "4 before" in the second case and "removed 4" in the
// third therefore also depend on the earlier tries having imported nothing.
TEST_F(TryCommandTest, TellsWhatTheImportWouldChangeOrWhyItWouldBeRefusedAndChangesNothing) {
    struct Case {
        const char* sName;
        std::string sFile;
        // A std::string and not a const char*, because the NUL case needs its zero byte kept; a C
        // string would end there.
        std::string sContent;
        int iExitCode;
        // Need not list the whole output: lines between the listed ones are passed over.
        std::vector<std::string> asOutput; // each a line of the output, in this order
    };
    const std::string sPath = Elsewhere("roll.csv");
    const Case cases[] = {
        {"a good file: one name added, one changed",
         "roll.csv",
         std::string(kHeader) +
             "1|S1|Abbott|John||\n2|S2|Baker|Mary|Ann|\n3|S3|Carter|Thomas||\n4|S4|Dunn|Alan||\n"
             "5|S5|Evans|Hugh||\n",
         0,
         {"would import " + sPath + " into nominalroll of ww1.sl3: 5 rows, 4 before",
          "names added 1, removed 0, changed 1; poppies dropped 0", "added:", "  5   Evans, Hugh"}},
        {"a shrinking file: the people who leave take their poppies",
         "roll.csv",
         std::string(kHeader) + "1|S1|Abbott|John||\n3|S3|Carter|Tom||\n",
         0,
         {"would import " + sPath + " into nominalroll of ww1.sl3: 2 rows, 4 before",
          "names added 0, removed 2, changed 0; poppies dropped 2",
          "removed:", "  2   Baker, Mary Ann", "  4   Dunn, Alan",
          "poppies dropped:", "  2   Baker, Mary Ann", "  4   Dunn, Alan",
          "warning: the import would drop poppies or more than half the names; the server keeps "
          "the snapshot taken before it as the way back"}},
        {"a header only empties the roll",
         "ROLL.CSV",
         kHeader,
         0,
         {"names added 0, removed 4, changed 0; poppies dropped 2"}},
        {"a wrong header: the first line is a row",
         "roll.csv",
         "1|S1|Abbott|John||\n",
         1,
         {"refused: the header of " + sPath + " lacks the mapped column id",
          "to do: the file's columns are: 1, S1, Abbott, John, , ; correct its header, or "
          "csv_col_names in csv_database_name"}},
        {"a mapped column missing",
         "roll.csv",
         "id|service_id|last_name|first_name|second_name\n1|S1|Abbott|John|\n",
         1,
         {"refused: the header of " + sPath + " lacks the mapped column third_name"}},
        {"a duplicate id, found by the import itself",
         "roll.csv",
         std::string(kHeader) + "1|S1|Abbott|John||\n1|S2|Baker|Mary|Ann|\n",
         1,
         {"refused: 1 rows of nominalroll have an id that is not a unique integer; the first is "
          "row 2 of the file, id 1"}},
        {"a NUL byte",
         "roll.csv",
         std::string(kHeader) + "1|S1|Abb" + std::string(1, '\0') + "ott|John||\n",
         1,
         {"refused: line 2 of " + sPath +
          " holds a NUL byte, at which the shell would cut its field short"}},
        {"a name no mapping knows",
         "roll-2.csv",
         std::string(kHeader) + "1|S1|Abbott|John||\n",
         1,
         {"refused: roll-2.csv matches no mapping; the mapped names are: roll.csv"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        const auto before = Untouchable();
        const CProcessRun run = Try(c.sFile, c.sContent);
        EXPECT_EQ(c.iExitCode, run.iExitCode) << run.sOut << run.sErr;
        std::size_t iAt = 0;
        for (const std::string& sLine : c.asOutput) {
            // The added newline makes the text run to the end of its line. Searching from iAt
            // keeps the order and lets the same line be expected twice: "  2   Baker, Mary Ann" is
            // found once under "removed:" and again under "poppies dropped:".
            const std::size_t iFound = run.sOut.find(sLine + "\n", iAt);
            // Has to end the test here, since iAt cannot be computed from npos.
            ASSERT_NE(std::string::npos, iFound) << "no line \"" << sLine << "\" in:\n" << run.sOut;
            iAt = iFound + sLine.size();
        }
        // A refusal is a result of the try and goes to standard output, even though the exit code
        // is 1.
        EXPECT_EQ("", run.sErr);
        EXPECT_EQ(before, Untouchable());
    }
}

TEST_F(TryCommandTest, JsonHoldsTheCountsThePeopleAndTheReason) {
    const auto before = Untouchable();
    const CProcessRun shrinking =
        Try("roll.csv", std::string(kHeader) + "1|S1|Abbott|John||\n3|S3|Carter|Tom||\n", true);
    // Writes over the shrinking file, whose run has already ended. One pair of snapshots covers
    // both runs.
    const CProcessRun refused = Try("roll.csv", "1|S1|Abbott|John||\n", true);
    EXPECT_EQ(before, Untouchable());

    EXPECT_EQ(0, shrinking.iExitCode) << shrinking.sErr;
    // Text that is not valid JSON gives an empty object, so the checks below fail instead of
    // crashing.
    const QJsonObject tried =
        QJsonDocument::fromJson(QByteArray::fromStdString(shrinking.sOut)).object();
    EXPECT_EQ(QString::fromStdString(Elsewhere("roll.csv")), tried["file"].toString());
    EXPECT_EQ("ww1.sl3", tried["database"].toString());
    EXPECT_TRUE(tried["would_import"].toBool());
    EXPECT_EQ(4, tried["names_before"].toInt());
    EXPECT_EQ(2, tried["names_after"].toInt());
    EXPECT_EQ(0, tried["added"].toInt());
    EXPECT_EQ(2, tried["removed"].toInt());
    EXPECT_EQ(0, tried["changed"].toInt());
    EXPECT_EQ(2, tried["poppies_dropped"].toInt());
    const QJsonArray poppies = tried["poppies"].toArray();
    ASSERT_EQ(2, poppies.size()) << shrinking.sOut;
    // toString() gives an empty string for a JSON number, so this also requires the id to be
    // written as a string.
    EXPECT_EQ("2", poppies[0].toObject()["id"].toString());
    EXPECT_EQ("Baker, Mary Ann", poppies[0].toObject()["name"].toString());
    EXPECT_EQ("Dunn, Alan", poppies[1].toObject()["name"].toString());

    EXPECT_EQ(1, refused.iExitCode) << refused.sErr;
    const QJsonObject refusal =
        QJsonDocument::fromJson(QByteArray::fromStdString(refused.sOut)).object();
    EXPECT_FALSE(refusal["would_import"].toBool());
    // The same reason as in the plain text, but without its "refused: " prefix.
    EXPECT_EQ(QString::fromStdString("the header of " + Elsewhere("roll.csv") +
                                     " lacks the mapped column id"),
              refusal["reason"].toString());
    // isNull() is false for a missing key, so the key must be present with the value null: a
    // refused file has no count, which differs from a count of 0.
    EXPECT_TRUE(refusal["added"].isNull());
}

// All three exit with 1, and the stream tells them apart: a refusal is printed to standard output,
// while a file that cannot be read is an error on standard error.
TEST_F(TryCommandTest, AFileThatIsNoneOrARollThatIsGoneIsRefusedAndAMissingFileIsNoTry) {
    struct Case {
        const char* sName;
        std::string sFile;
        bool bRollGone;
        int iExitCode;
        std::string sOut;
        std::string sErr;
    };
    WriteFile(Elsewhere("roll.csv"), kHeader);
    const Case cases[] = {
        {"no such file", Elsewhere("none.csv"), false, 1, "",
         "korvelwall-server: " + Elsewhere("none.csv") +
             " cannot be read: No such file or directory\n"},
        {"a folder", m_folders / "elsewhere", false, 1,
         "refused: " + (m_folders / "elsewhere") +
             " is a folder; the server imports only regular files\n",
         ""},
        // The roll database the mapping names is gone: refused as the import would be.
        {"no roll database", Elsewhere("roll.csv"), true, 1,
         "refused: the roll database " + m_folders.Roll("ww1.sl3") +
             " does not exist; an import creates none\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        if (c.bRollGone) {
            // Done before the snapshot, so the removal is not taken for a change made by the try.
            // The roll is not restored, so a case added after this one would run without it.
            std::filesystem::remove(m_folders.Roll("ww1.sl3"));
        }
        const auto before = Untouchable();
        const CProcessRun run = Run({"--try", QString::fromStdString(c.sFile)});
        EXPECT_EQ(c.iExitCode, run.iExitCode);
        // Compares the first line only, as a refusal may be followed by a "to do:" line. With no
        // output find() returns npos, adding 1 wraps it to 0, and the result is the empty string
        // the first case expects.
        EXPECT_EQ(c.sOut, run.sOut.substr(0, run.sOut.find('\n') + 1));
        EXPECT_EQ(c.sErr, run.sErr);
        EXPECT_EQ(before, Untouchable());
    }
}

// Display clients read the roll all the time, and a server may be writing it: the try only reads,
// so a reader does not stop it, and a writer that holds the roll past the busy time-out makes it
// fail with the reason rather than wait for ever.
TEST_F(TryCommandTest, ARollThatOthersReadIsTriedAndOneHeldByAWriterIsNoTry) {
    struct Case {
        const char* sName;
        // A plain BEGIN takes no lock in SQLite until the first statement that needs one, hence
        // the SELECT in the reader's case. BEGIN EXCLUSIVE takes its lock at once.
        const char* sLock;
        int iExitCode;
        std::string sOutStart;
        std::string sErr;
    };
    const Case cases[] = {
        {"a reader in a transaction", "BEGIN; SELECT count(*) FROM nominalroll;", 0, "would import",
         ""},
        {"a writer holding its lock", "BEGIN EXCLUSIVE;", 1, "",
         "korvelwall-server: " + m_folders.Roll("ww1.sl3") +
             " cannot be copied for the try: The database file is locked"},
    };
    WriteFile(Elsewhere("roll.csv"), kHeader);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        QProcess holder;
        holder.start("/usr/bin/sqlite3", {QString::fromStdString(m_folders.Roll("ww1.sl3"))});
        // The shell runs its input in order, so 'held' can only appear after the lock statement is
        // done. The reader's case prints its count first, which is why the loop looks for the word
        // and not for any output.
        holder.write(QByteArray(c.sLock) + "\nSELECT 'held';\n");
        // The shell answers once the lock is held.
        while (!holder.readAllStandardOutput().contains("held")) {
            ASSERT_TRUE(holder.waitForReadyRead(60000)) << "the sqlite3 shell took no lock";
        }
        const auto before = Untouchable();
        const CProcessRun run = Run({"--try", QString::fromStdString(Elsewhere("roll.csv"))});
        // Taken before the COMMIT, so both snapshots see the folder with the holder's transaction
        // open and its end cannot show up as a difference.
        const auto after = Untouchable();
        holder.write("COMMIT;\n");
        // The shell exits at the end of its input; with the channel left open the wait below would
        // run into its time-out.
        holder.closeWriteChannel();
        ASSERT_TRUE(holder.waitForFinished(60000));
        EXPECT_EQ(c.iExitCode, run.iExitCode) << run.sOut << run.sErr;
        EXPECT_TRUE(run.sOut.starts_with(c.sOutStart)) << run.sOut;
        EXPECT_TRUE(run.sErr.starts_with(c.sErr)) << run.sErr;
        EXPECT_EQ(before, after);
    }
}

// Ctrl+C, or the service manager's SIGTERM, in the middle of a long import: the shell is ended at
// once, and the try's copies of the databases go with it.
TEST_F(TryCommandTest, AStopEndsTheShellAndLeavesNoCopyBehind) {
    const std::string sFifo = m_folders / "never-written";
    // Opening a FIFO for reading blocks until some process opens it for writing. None does, so the
    // cat in the wrapper never ends by itself.
    ASSERT_EQ(0, ::mkfifo(sFifo.c_str(), 0600));
    const std::string sStarted = m_folders / "started";
    // Reads the script once started, then waits for ever.
    const std::string sShell = m_folders.ShellWrapper(
        "sqlite3-held", "echo started > '" + sStarted + "'\ncat '" + sFifo + "' > /dev/null");
    // Replaces the constructor's settings; only PathSqliteCmd differs, now naming the wrapper that
    // hangs.
    WriteFile(SettingsFile(), "[KorvelWallServer]\nPathDatabase=" + m_folders.DatabaseFolder() +
                                  "\nPathCsvDropFolder=" + m_folders.DropFolder() +
                                  "\nPathSqliteCmd=" + sShell + "\n");
    WriteFile(Elsewhere("roll.csv"), kHeader);
    for (const int iSignal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(iSignal);
        // The marker of the first round would otherwise satisfy the wait in the second before its
        // shell had started.
        std::filesystem::remove(sStarted);
        const auto before = Untouchable();
        // Started directly and not through Run(), which returns only after the process has ended,
        // too late to send a signal.
        QProcess tried;
        tried.start(KORVELWALL_SERVER_BINARY,
                    {"--try", QString::fromStdString(Elsewhere("roll.csv")), "--config",
                     QString::fromStdString(SettingsFile())});
        // Makes sure the signal arrives while the shell is running. The whole line is awaited
        // because the redirection creates the file empty before echo writes to it.
        WaitForFileContent(sStarted, [](const std::string& sText) { return sText == "started\n"; });
        ASSERT_EQ(0, ::kill(static_cast<pid_t>(tried.processId()), iSignal));
        ASSERT_TRUE(tried.waitForFinished(60000));
        // A process killed by the signal itself would be reported as CrashExit, so this shows that
        // the server caught it and left on its own with code 1.
        EXPECT_EQ(QProcess::NormalExit, tried.exitStatus());
        EXPECT_EQ(1, tried.exitCode());
        EXPECT_EQ("", tried.readAllStandardOutput().toStdString());
        EXPECT_EQ("korvelwall-server: the try of " + Elsewhere("roll.csv") +
                      " was stopped before its import ended; nothing was changed\n",
                  tried.readAllStandardError().toStdString());
        // The snapshot of the temporary folder is the one that would show a database copy left
        // behind.
        EXPECT_EQ(before, Untouchable());
    }
}

} // namespace
