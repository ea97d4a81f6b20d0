/*
 * Runs the built server as a child process and checks, from its exit codes, its output and the
 * files it leaves, that an import which emptied a roll can be undone with --restore. The tests
 * start from the fixture's database and settings file; those about an import drop a roll.csv, let
 * a --headless --once run take it in, and then list or restore snapshots with further runs. What
 * one run leaves for the next lies in the folders on disk, so the order of the runs matters: a
 * snapshot has to be taken before its name can be read, listed or restored. Dumps from before the
 * import and after the restore are compared without the version table, since the change counters
 * go on rising and do not return to their earlier values.
 */
#include "DatabaseDump.h"
#include "IntakeFolders.h"
#include "SqlFixture.h"
#include "TempFolder.h"
#include "snapshots/SnapshotFolder.h"
#include "snapshots/SnapshotList.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <filesystem>
#include <signal.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The limit for a single wait: for the start of a server, for its end or for the next piece of its
// log. A wait that runs out fails the test instead of hanging the suite.
constexpr int kWaitMilliseconds = 60000;
constexpr const char* kRoll = "korvel_ww1.sl3";

// Splits at newlines. A last line without a newline counts as well, and a newline at the very end
// adds no empty entry, so "a\nb\n" gives two lines. The checks on the list's length rely on this.
std::vector<std::string> Lines(const std::string& sText) {
    std::vector<std::string> asLine;
    std::istringstream text(sText);
    for (std::string sLine; std::getline(text, sLine);) {
        asLine.push_back(sLine);
    }
    return asLine;
}

// The words of a line, wherever its blanks put them.
std::vector<std::string> Words(const std::string& sLine) {
    std::vector<std::string> asWord;
    std::istringstream text(sLine);
    // Reading with >> skips runs of blanks, so the padding of the list's columns does not matter.
    // A line of blanks alone gives an empty vector, on which front() and back() must not be
    // called.
    for (std::string sWord; text >> sWord;) {
        asWord.push_back(sWord);
    }
    return asWord;
}

// What a run of the built server printed and how it ended.
struct SRun {
    // Stays at -1 when the server crashed or did not end in time, so that neither can pass for the
    // codes 0, 1 and 2 which the tests expect.
    int iExitCode = -1;
    std::string sOut;
    std::string sErr;
};

// The real server on a database folder with one conflict whose roll is on the wall, three people
// and two poppies, with its counters well along; roll.csv in the drop folder goes into its
// nominal roll. The settings file lies in a folder of its own and is named with --config.
class RestoreCommandTest : public testing::Test {
protected:
    RestoreCommandTest() {
        m_folders.MakeRollDatabase(kRoll);
        RunSql(m_folders.DatabaseFolder() + "/metadata.sl3",
               "insert into config values ('09:00', '17:00');"
               "insert into conflict (name, database_file) values ('WW1', 'korvel_ww1.sl3');");
        m_folders.Map("roll.csv", kRoll, "nominalroll", "ID,Last", "id,last_name");
        // The rows behind "names: 3, wall: 3, poppies: 2" in the expected messages: the wall row
        // with the NULLs counts for the wall but not for the poppies. The counters start at 4 and
        // 9, and the later expectations are worked out from these: 5 and 6 for the wall, 10 and 11
        // for the schedule.
        RunSql(Roll(), "insert into nominalroll (id, last_name) values (1, 'Smith'), "
                       "(2, 'Brown'), (3, 'Green');"
                       "insert into wall values (1, 3, 42, '2026-11-11'), "
                       "(2, 1, 7, '2026-11-10'), (3, 2, NULL, NULL);"
                       "update version set change_id = 4 where table_name = 'wall';"
                       "update version set change_id = 9 where table_name = 'schedule';");
        // Leaves SnapshotsKept out, so the number kept is the server's own default. A test about
        // that number writes the settings once more before its first run.
        WriteSettings("");
    }

    std::string Roll() const { return m_folders.Roll(kRoll); }
    QString Config() const { return QString::fromStdString(m_config / "server.ini"); }
    // The further lines follow the two folders in the same section, and each has to bring its own
    // newline. The settings must be in place before the run they are meant for.
    void WriteSettings(const std::string& sMoreLines) const {
        WriteFile(m_config / "server.ini",
                  "[KorvelWallServer]\nPathDatabase=" + m_folders.DatabaseFolder() +
                      "\nPathCsvDropFolder=" + m_folders.DropFolder() + "\n" + sMoreLines);
    }

    // Has to be called before the process is started, since QProcess applies the environment and
    // the working directory at the start.
    void Prepare(QProcess& process) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Without these variables the server finds no display, whatever machine the tests run on.
        // The runs with --restore do not pass --headless here, so they show that the command works
        // without a screen.
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(QString::fromStdString(m_config.Path().string()));
    }

    // Waits for the end first and reads both streams afterwards; QProcess goes on collecting them
    // during the wait, so a long log does not block the server.
    SRun Run(const QStringList& arguments) const {
        QProcess process;
        Prepare(process);
        process.start(KORVELWALL_SERVER_BINARY, arguments);
        SRun run;
        // Also false when the program could not be started at all. The caller then gets the
        // default SRun with exit code -1, and the destructor of the QProcess kills a server that
        // is still running.
        if (!process.waitForFinished(kWaitMilliseconds)) {
            ADD_FAILURE() << "the server did not end";
            return run;
        }
        // The exit code of a process ended by a signal means nothing, so a crash is turned into
        // -1.
        run.iExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.sOut = process.readAllStandardOutput().toStdString();
        run.sErr = process.readAllStandardError().toStdString();
        return run;
    }

    // Reads the folder anew at each call. The names come oldest first, so front() is the snapshot
    // of the first import and back() the one taken last.
    std::vector<std::string> SnapshotNames() const {
        return CSnapshotFolder(m_folders.DatabaseFolder(), kRoll).Names();
    }

    CIntakeFolders m_folders;
    CTempFolder m_config;
};

// Four runs build on each other: the import that empties the roll, the list, the restore, and a
// second restore that undoes the first. The later ones use the snapshot names which the earlier
// ones left in the folder.
TEST_F(RestoreCommandTest, AHeaderOnlyFileEmptiesTheRollAndRestoreBringsBackEveryPoppy) {
    const CDatabaseDump before = DumpDatabase(Roll());
    WriteOldFile(m_folders.Drop("roll.csv"), "ID|Last\n");
    const SRun once = Run({"--headless", "--once", "--config", Config()});
    ASSERT_EQ(once.iExitCode, 0) << once.sErr;
    // The file replaced the roll as it must; the wall and its poppies went with it.
    EXPECT_EQ(DumpTable(Roll(), "nominalroll"), std::vector<std::string>{});
    EXPECT_EQ(DumpTable(Roll(), "wall"), std::vector<std::string>{});
    const auto asSnapshot = SnapshotNames();
    ASSERT_EQ(asSnapshot.size(), 1u);
    const std::string sSnapshotFolder = m_folders.DatabaseFolder() + "/snapshots/" + kRoll;
    // The counts are those from before the import, 3, 3 and 2, although the roll is empty by the
    // time the test reads the message.
    EXPECT_NE(once.sErr.find("snapshot of korvel_ww1.sl3 taken: " + sSnapshotFolder + "/" +
                             asSnapshot.front() + " (names: 3, wall: 3, poppies: 2)\n"),
              std::string::npos)
        << once.sErr;
    // The inner select sorts by table name, so the schedule's counter comes before the wall's: 9 +
    // 1 = 10 and 4 + 1 = 5.
    const auto asCounters = SelectTexts(Roll(), "select group_concat(change_id) from "
                                                "(select change_id from version order by "
                                                "table_name)");
    // The wall's was raised by its rebuild, the schedule's by the schedule without rows that an
    // empty wall has.
    ASSERT_EQ(asCounters, std::vector<std::string>{"10,5"}); // schedule, wall

    const SRun list = Run({"--restore", kRoll, "--config", Config()});
    EXPECT_EQ(list.iExitCode, 0) << list.sErr;
    // Builds an entry from the name alone, with the time parsed back out of it, so that the
    // expected text comes from the same formatting code as the list's. TimeOf has no value for a
    // name of another form, so the dereference relies on the name being one the snapshot folder
    // gave.
    const std::string sTaken = CSnapshotEntry{
        asSnapshot.front(),
        *CSnapshotFolder::TimeOf(asSnapshot.front()),
        {},
        {}}.TakenText();
    const auto asLine = Lines(list.sOut);
    ASSERT_EQ(asLine.size(), 3u) << list.sOut;
    EXPECT_EQ(asLine[0], "Snapshots of korvel_ww1.sl3 in " + sSnapshotFolder + ", newest first:");
    EXPECT_EQ(Words(asLine[1]),
              (std::vector<std::string>{"snapshot", "taken", "names", "wall", "poppies"}));
    EXPECT_EQ(Words(asLine[2]), Words(asSnapshot.front() + " " + sTaken + " 3 3 2"));

    // The options stand in the other order than in the list run above, so both orders are covered.
    const SRun restore =
        Run({"--config", Config(), "--restore", kRoll, asSnapshot.front().c_str()});
    EXPECT_EQ(restore.iExitCode, 0) << restore.sErr;
    // What it replaced is kept as a snapshot of its own, so that the restore can be undone.
    const auto asAfterRestore = SnapshotNames();
    ASSERT_EQ(asAfterRestore.size(), 2u);
    // The snapshot that was restored from is still there and still the oldest; the one taken of
    // the emptied roll follows it.
    EXPECT_EQ(asAfterRestore.front(), asSnapshot.front());
    // The counters go up from where the emptied database stood, 5 to 6 and 10 to 11, and not back
    // to the snapshot's 4 and 9. A client that remembers the last counter it saw thus finds a new
    // one.
    EXPECT_EQ(restore.sOut, "restored korvel_ww1.sl3 from the snapshot " + asSnapshot.front() +
                                ": it holds names: 3, wall: 3, poppies: 2 (before: names: 0, "
                                "wall: 0, poppies: 0); change counters now wall 6, schedule "
                                "11; what it held before is kept as the snapshot " +
                                asAfterRestore.back() + ", which undoes this restore\n");
    CDatabaseDump after = DumpDatabase(Roll());
    EXPECT_EQ(after["version"], (std::vector<std::string>{"'schedule'|11", "'wall'|6"}));
    // The roll, the wall with every poppy, and the schedule as they were before the import.
    after.erase("version");
    CDatabaseDump expected = before;
    expected.erase("version");
    EXPECT_EQ(after, expected);

    // The second snapshot holds the emptied roll, so restoring it has to leave nobody in the
    // nominal roll again.
    const SRun undo =
        Run({"--config", Config(), "--restore", kRoll, asAfterRestore.back().c_str()});
    EXPECT_EQ(undo.iExitCode, 0) << undo.sErr;
    EXPECT_EQ(DumpTable(Roll(), "nominalroll"), std::vector<std::string>{});
}

// Only two snapshots are to be kept here, and the failing retries take more than that. The one
// named in the warning must outlast them, or the command printed there would lead nowhere.
TEST_F(RestoreCommandTest, AWrongHeaderRetriedAfterAnEmptyingKeepsTheSnapshotTheWarningNames) {
    WriteSettings("SnapshotsKept=2\n");
    const CDatabaseDump before = DumpDatabase(Roll());
    WriteOldFile(m_folders.Drop("roll.csv"), "ID|Last\n");
    const SRun emptying = Run({"--headless", "--once", "--config", Config()});
    ASSERT_EQ(emptying.iExitCode, 0) << emptying.sErr;
    const auto asFirst = SnapshotNames();
    ASSERT_EQ(asFirst.size(), 1u);
    const std::string sHeld = asFirst.front();
    // The command is put together once and used twice: as text the warning must contain, and at
    // the end as the arguments of a real run.
    const std::string sConfig = Config().toStdString();
    const std::string sCommand =
        "korvelwall-server --restore korvel_ww1.sl3 " + sHeld + " --config " + sConfig;
    for (const std::string& sLine :
         {std::string("the nominal roll of korvel_ww1.sl3 changed: names added 0, removed 3, "
                      "changed 0; poppies dropped 2"),
          "the import of " + m_folders.Drop("roll.csv") +
              " left the nominal roll of korvel_ww1.sl3 with 0 of its 3 names and dropped 2 "
              "poppies; the snapshot " +
              sHeld +
              " holds the roll as it was and is kept; to undo the import, stop the server and "
              "run: " +
              sCommand,
          std::string("the wall of korvel_ww1.sl3 is empty: its schedule is written without rows"),
          std::string("end UpdateSChedule:korvel_ww1.sl3")}) {
        // The newlines on both sides make sure that a whole line matches and not a part of a
        // longer one.
        EXPECT_NE(emptying.sErr.find("\n" + sLine + "\n"), std::string::npos) << sLine << "\n"
                                                                              << emptying.sErr;
    }

    // The "fixed" file lacks the mapped column Last: refused before any snapshot, at every start.
    // Then one that fails in the import itself, as its ids repeat: each start takes a snapshot
    // first, as the schedules of the start before changed the database.
    struct Retry {
        const char* sCsv;
        std::size_t nSnapshots; // after the tries
    };
    // The missing column is noticed before a snapshot is due, so after four tries there is still
    // 1. The repeated ids pass the header check, so each of the four starts takes a snapshot
    // first; the newest 2 of these stay beside the held one, which makes 3.
    for (const Retry& retry :
         {Retry{"Id|Surname\n1|Smith\n", 1}, Retry{"ID|Last\n1|A\n1|B\n", 3}}) {
        WriteOldFile(m_folders.Drop("roll.csv"), retry.sCsv);
        for (int iTry = 0; iTry < 4; ++iTry) {
            SCOPED_TRACE(std::string(retry.sCsv) + " " + std::to_string(iTry));
            const SRun run = Run({"--headless", "--once", "--config", Config()});
            EXPECT_EQ(run.iExitCode, 1) << run.sErr;
            // The refused file has to stay in the drop folder, otherwise the next try would find
            // nothing to import and prove nothing.
            EXPECT_TRUE(fs::exists(m_folders.Drop("roll.csv")));
        }
        EXPECT_EQ(SnapshotNames().size(), retry.nSnapshots);
    }
    const auto asName = SnapshotNames();
    ASSERT_EQ(asName.size(), 3u);
    EXPECT_EQ(asName.front(), sHeld);

    // Listed newest first, the held one last.
    const auto asList = Lines(Run({"--restore", kRoll, "--config", Config()}).sOut);
    // A heading, the column titles and three snapshots, so the newest stands at index 2 and the
    // oldest at index 4.
    ASSERT_EQ(asList.size(), 5u);
    EXPECT_EQ(Words(asList[2]).front(), asName.back());
    EXPECT_EQ(Words(asList[4]).front(), sHeld);
    EXPECT_EQ(Words(asList[4]).back(), "2"); // its poppies

    // The command as the warning gives it brings back every name and poppy.
    QStringList arguments;
    // Splitting at blanks gives the same arguments as a shell would, as long as the path of the
    // settings file needs no quotes.
    for (const std::string& sWord : Words(sCommand)) {
        arguments.append(QString::fromStdString(sWord));
    }
    // The first word is the program's name, which Run passes to QProcess separately.
    arguments.removeFirst();
    const SRun restore = Run(arguments);
    EXPECT_EQ(restore.iExitCode, 0) << restore.sErr;
    CDatabaseDump after = DumpDatabase(Roll());
    after.erase("version");
    CDatabaseDump expected = before;
    expected.erase("version");
    EXPECT_EQ(after, expected);
}

// The import goes ahead without a snapshot, so the poppies are gone for good. The warning has to
// say so instead of naming a restore command, and not even an empty snapshot folder may appear.
TEST_F(RestoreCommandTest, WithSnapshotsKeptAtZeroTheImportTakesNone) {
    WriteSettings("SnapshotsKept=0\n");
    WriteOldFile(m_folders.Drop("roll.csv"), "ID|Last\n");
    const SRun once = Run({"--headless", "--once", "--config", Config()});
    EXPECT_EQ(once.iExitCode, 0) << once.sErr;
    EXPECT_EQ(DumpTable(Roll(), "nominalroll"), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(m_folders.DatabaseFolder() + "/snapshots"));
    EXPECT_EQ(once.sErr.find("snapshot of"), std::string::npos) << once.sErr;
    EXPECT_NE(once.sErr.find("dropped 2 poppies; no snapshot holds the roll as it was, as "
                             "snapshots are off (SnapshotsKept=0)\n"),
              std::string::npos)
        << once.sErr;
    // Having no snapshots is an answer and no error: the exit code is 0 and a sentence takes the
    // place of the list.
    const SRun list = Run({"--restore", kRoll, "--config", Config()});
    EXPECT_EQ(list.iExitCode, 0);
    EXPECT_EQ(list.sOut, "There is no snapshot of korvel_ww1.sl3 in " + m_folders.DatabaseFolder() +
                             "/snapshots/korvel_ww1.sl3.\n");
}

TEST_F(RestoreCommandTest, RestoreRefusesNamesOutsideTheFolderAndSnapshotsThatAreNotThere) {
    struct Case {
        QStringList arguments;
        int iExitCode;
        std::string sErr;
    };
    // A file under a snapshot's name that is no roll database: metadata.sl3.
    const CSnapshotFolder snapshots(m_folders.DatabaseFolder(), kRoll);
    // No import has run in this test, so the snapshot folder does not exist yet and is made by
    // hand.
    fs::create_directories(snapshots.Path());
    fs::copy_file(m_folders.DatabaseFolder() + "/metadata.sl3",
                  snapshots.PathOf("20300101T000000.000Z.sl3"));
    // The loop adds --config to each of these, so in the first case, as in the second, the word
    // after --restore is another option, which must not be taken for a database's name. A missing
    // value ends with 2, a name or snapshot that is refused with 1.
    const Case cases[] = {
        {{"--restore"}, 2, "korvelwall-server: option '--restore' requires a database file\n"},
        {{"--restore", "--headless"},
         2,
         "korvelwall-server: option '--restore' requires a database file\n"},
        {{"--restore", "/etc/passwd"},
         1,
         "korvelwall-server: '/etc/passwd' is not a database file in the database folder: give "
         "its name there, without '..' and not as an absolute path\n"},
        {{"--restore", "../database/korvel_ww1.sl3", "20261111T093005.123Z.sl3"},
         1,
         "korvelwall-server: '../database/korvel_ww1.sl3' is not a database file in the database "
         "folder: give its name there, without '..' and not as an absolute path\n"},
        {{"--restore", kRoll, "../korvel_ww2.sl3/20261111T093005.123Z.sl3"},
         1,
         "korvelwall-server: '../korvel_ww2.sl3/20261111T093005.123Z.sl3' is not a snapshot's "
         "name: give it as the list shows it, without a folder\n"},
        {{"--restore", kRoll, "20261111T093005.123Z.sl3"},
         1,
         "korvelwall-server: there is no snapshot '20261111T093005.123Z.sl3' of korvel_ww1.sl3 "
         "(the snapshots lie in " +
             m_folders.DatabaseFolder() + "/snapshots/korvel_ww1.sl3)\n"},
        {{"--restore", kRoll, "20300101T000000.000Z.sl3"},
         1,
         "korvelwall-server: the snapshot " + snapshots.PathOf("20300101T000000.000Z.sl3") +
             " holds no roll database: it has no table `nominalroll`, `wall`, `schedule`, "
             "`version`; nothing is restored\n"},
    };
    const CDatabaseDump before = DumpDatabase(Roll());
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.arguments.join(' ').toStdString());
        const SRun run = Run(testCase.arguments + QStringList{"--config", Config()});
        EXPECT_EQ(run.iExitCode, testCase.iExitCode);
        // Only the start of the message is fixed; what may follow it is left open.
        EXPECT_TRUE(run.sErr.starts_with(testCase.sErr)) << run.sErr;
        EXPECT_EQ(run.sOut, "");
    }
    // The version table is compared too: a refused restore may not even raise a counter.
    EXPECT_EQ(DumpDatabase(Roll()), before);
}

// Puts a lasting server, started without --once, beside the list and the restore. The results of
// both are checked after that server has ended, so a failed expectation cannot leave it running.
TEST_F(RestoreCommandTest, RestoreRefusesWhileAServerRunsOnTheFolderButListsTheSnapshots) {
    WriteOldFile(m_folders.Drop("roll.csv"), "ID|Last\n");
    ASSERT_EQ(Run({"--headless", "--once", "--config", Config()}).iExitCode, 0);
    const auto asSnapshot = SnapshotNames();
    ASSERT_EQ(asSnapshot.size(), 1u);
    CDatabaseDump emptied = DumpDatabase(Roll());

    QProcess server;
    Prepare(server);
    // waitForReadyRead watches the current read channel, which is standard output by default. The
    // log comes on standard error, so without this line the loop below would wait in vain.
    server.setReadChannel(QProcess::StandardError);
    server.start(KORVELWALL_SERVER_BINARY, {"--headless", "--config", Config()});
    ASSERT_TRUE(server.waitForStarted(kWaitMilliseconds));
    std::string sServerLog;
    // The last line of its start-up: the empty wall's schedule is written.
    while (sServerLog.find("end UpdateSChedule:korvel_ww1.sl3") == std::string::npos) {
        // Each wait has the full time-out of its own. The text is gathered, as the awaited line
        // may arrive split over two reads.
        ASSERT_TRUE(server.waitForReadyRead(kWaitMilliseconds)) << sServerLog;
        sServerLog += server.readAllStandardError().toStdString();
    }

    const SRun list = Run({"--restore", kRoll, "--config", Config()});
    const SRun restore =
        Run({"--restore", kRoll, asSnapshot.front().c_str(), "--config", Config()});
    // Has to be read while the server runs, since processId() gives 0 after its end. The message
    // checked below contains this number.
    const auto iServer = static_cast<pid_t>(server.processId());
    ::kill(iServer, SIGTERM);
    ASSERT_TRUE(server.waitForFinished(kWaitMilliseconds));

    EXPECT_EQ(list.iExitCode, 0);
    EXPECT_NE(list.sOut.find(asSnapshot.front()), std::string::npos) << list.sOut;
    EXPECT_EQ(restore.iExitCode, 1);
    EXPECT_EQ(restore.sErr, "korvelwall-server: a korvelwall-server (process " +
                                std::to_string(iServer) + ") serves the database folder " +
                                m_folders.DatabaseFolder() +
                                "; stop the server first, then restore\n");
    EXPECT_EQ(restore.sOut, "");
    // As it was but the counter of the schedule the server wrote at its start.
    CDatabaseDump after = DumpDatabase(Roll());
    after.erase("version");
    emptied.erase("version");
    EXPECT_EQ(after, emptied);

    // Once the server is gone, the same command restores.
    EXPECT_EQ(Run({"--restore", kRoll, asSnapshot.front().c_str(), "--config", Config()}).iExitCode,
              0);
    // A NULL does not pass the comparison, so exactly the poppies 42 and 7 are counted.
    EXPECT_EQ(SelectTexts(Roll(), "select count(*) from wall where poppy_id > 0"),
              std::vector<std::string>{"2"});
}

} // namespace
